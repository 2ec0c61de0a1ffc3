// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class ChannelCatalogue;
struct Channel;

// A channel the user watched, as it was then: enough to find it again in a
// later catalogue, and to name it while it is not there.
struct RecentChannel
{
    QByteArray id;
    QByteArray name;
    QByteArray mediaType;
    QByteArray streamUrl;

    static RecentChannel of(const Channel& channel);
    bool operator==(const RecentChannel&) const = default;
};

// The channels last watched, newest first, each once. Kept in a file of its
// own, one channel a line: id, media type, stream address and name,
// separated by "|", with "%", "|" and line ends in a field percent-encoded.
class RecentChannels
{
public:
    static constexpr qsizetype Capacity = 20;
    // Far more than twenty channels' lines take; a larger file is damaged
    // and reads as none.
    static constexpr qsizetype MaxFileBytes = 1024 * 1024;

    // The channels of the file's readable lines; lines that are not four
    // fields, or that name no channel, are passed over.
    static QList<RecentChannel> parse(QByteArrayView bytes);
    static QByteArray serialize(const QList<RecentChannel>& channels);

    // A missing or damaged file gives what can be read of it, no error:
    // the list is a convenience, and the user's other files do not depend on it.
    void load(const QString& path);
    // Replaces the file in one go; false, with the old file in place, when
    // the new one could not be written (a full disk).
    bool save(const QString& path, const SaveFileMaker& makeFile = makeSaveFile);

    const QList<RecentChannel>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Changed since the last load or successful save.
    bool isChanged() const { return m_changed; }

    // Puts the channel first; an earlier entry of the same channel goes,
    // and so does the oldest beyond the capacity.
    void add(const RecentChannel& channel);

    // Where each entry's channel is in the catalogue, by id and else by
    // stream address; -1 for a channel that left it. One walk over the
    // catalogue at most, however many entries need the address.
    static QList<qsizetype> locate(const ChannelCatalogue& catalogue, const QList<RecentChannel>& channels);

private:
    QList<RecentChannel> m_entries;
    bool m_changed = false;
};
