// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SafeFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The user's favourite channel ids, in order. Duplicates are allowed and ids
// without a channel in the catalogue are kept. New ids go in after the
// "current position", which follows the last add or removal.
class FavoriteList
{
public:
    enum class LoadResult { Loaded, Missing, Unreadable };
    enum class SaveResult { Unchanged, Written, Deleted, Failed };

    // "17|4203|" -> 17, 4203. Only the first line counts; text after the last
    // "|" is ignored.
    static QList<QByteArray> parse(QByteArrayView bytes);

    // Unreadable: the file is there but could not be read, or it holds bytes
    // but no favourite (a leading empty line, no "|", a zero byte first). The
    // list is then empty, and save() keeps the file as it is until the user
    // changes the list.
    LoadResult load(const QString& path);
    SaveResult save(const QString& path, const SaveFileMaker& makeFile = makeSaveFile) const;

    const QList<QByteArray>& ids() const { return m_ids; }
    qsizetype size() const { return m_ids.size(); }
    bool isChanged() const { return m_changed; }

    // channel: the catalogue record the favourite stands for, where the id
    // does not single one out (see channelOf), else -1.
    void add(const QByteArray& id, qsizetype channel = -1);
    void removeAt(qsizetype entry);

    // Channels of this machine all carry the same local id, so for their
    // favourites the list also keeps which catalogue record each stands for;
    // -1 when it is not known.
    qsizetype channelOf(qsizetype entry) const { return m_channels.value(entry, -1); }
    void setChannelOf(qsizetype entry, qsizetype channel) { m_channels[entry] = channel; }
    // The channel of a favourite got an id of its own (the archive has it now).
    void replaceId(qsizetype entry, const QByteArray& id);
    // A record went in at catalogueIndex: the records from there on moved up.
    void channelInserted(qsizetype catalogueIndex);
    // The catalogue is gone or renumbered.
    void forgetChannels() { m_channels.fill(-1); }
    // A complete walk of the list (the favourites view fill) ends on its last entry.
    void moveCurrentToLast() { m_current = m_ids.size() - 1; }

private:
    QList<QByteArray> m_ids;
    QList<qsizetype> m_channels; // element i for m_ids[i]
    qsizetype m_current = -1;
    bool m_changed = false;
    bool m_unreadableFile = false;
};
