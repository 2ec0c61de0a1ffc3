// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SafeFile.h"
#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <vector>

class ChannelCatalogue;

// What the channel archive knows about how a stream plays for everyone:
// for each stream with reports of the last day, the tries, the tries that
// played and the archive's verdict. The program keeps the archive's answer
// as it came, in a file of its own, and reads it again at start.
class StreamHealthList
{
public:
    using Verdict = ArchiveProtocol::StreamVerdict;
    struct Health
    {
        qint32 plays = 0;
        qint32 tries = 0; // 0: nothing known
        Verdict verdict = Verdict::Unknown;
        bool operator==(const Health&) const = default;
    };

    // An answer larger than this is no health answer (the whole catalogue
    // takes a few hundred kilobytes).
    static constexpr qsizetype MaxAnswerBytes = 16 * 1024 * 1024;

    // Takes the streams of an answer in place of the ones known so far;
    // lines that are no health line are passed over. False, with nothing
    // changed, for a text that is no answer at all (too large, or not one
    // line of it readable while it has lines).
    bool read(QByteArrayView answer);
    // False, with the list empty, when the file is missing or unreadable.
    bool readFile(const QString& path);
    bool writeFile(const QString& path, const SaveFileMaker& makeFile = makeSaveFile) const;
    void clear();

    bool isEmpty() const { return m_byId.isEmpty(); }
    qsizetype size() const { return m_byId.size(); }
    Health ofId(qint64 channelId) const { return m_byId.value(channelId); }
    Health at(const ChannelCatalogue& catalogue, qsizetype index) const;
    // Goes up with every change.
    quint64 revision() const { return m_revision; }

    // An order of healthiness, best first: streams that play, then those
    // that play sometimes, those nobody reported on enough, and those that
    // fail; within each, the larger share of plays first.
    static quint32 sortKey(const Health& health);
    // Puts the streams (indexes of the catalogue) that play best first; the
    // others keep their order.
    void preferHealthy(const ChannelCatalogue& catalogue, std::vector<qsizetype>& streams) const;

private:
    QHash<qint64, Health> m_byId;
    QByteArray m_text;
    quint64 m_revision = 1;
};
