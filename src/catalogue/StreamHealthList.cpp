// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHealthList.h"

#include "ChannelCatalogue.h"

#include <QFile>

#include <algorithm>

using namespace ArchiveProtocol;

namespace {
// A count or an id as the archive writes it, at most nine digits.
qint64 countOf(QByteArrayView text)
{
    // Nine digits reach 999,999,999 at most, which fits the qint32 fields the counts are stored
    // in.
    return plainNumber(text, 9);
}

// The verdicts in the order of sortKey, worst first.
int verdictRank(StreamVerdict verdict)
{
    switch (verdict) {
    case StreamVerdict::Fails:
        return 0;
    case StreamVerdict::Unknown:
        return 1;
    case StreamVerdict::Sometimes:
        return 2;
    case StreamVerdict::Plays:
        return 3;
    }
    // Reached only by a value outside the enum, which then ranks like Unknown.
    return 1;
}
}

bool StreamHealthList::read(QByteArrayView answer)
{
    if (answer.size() > MaxAnswerBytes)
        return false;
    // Filled apart from m_byId, so a refused answer leaves the streams known so far in place.
    QHash<qint64, Health> byId;
    qsizetype lines = 0;
    qsizetype start = 0;
    while (start < answer.size()) {
        qsizetype end = answer.indexOf('\n', start);
        if (end < 0)
            end = answer.size();
        QByteArrayView line = answer.sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        ++lines;
        std::array<QByteArrayView, HealthLine::FieldCount> fields;
        qsizetype field = 0;
        qsizetype from = 0;
        // Runs one step past the last character, because the end of the line closes the last
        // field. It goes on to one field more than expected and then stops: that is enough to tell
        // a line with too many fields, and the extra one is never stored.
        for (qsizetype i = 0; i <= line.size() && field < HealthLine::FieldCount + 1; ++i) {
            if (i == line.size() || line[i] == '|') {
                if (field < HealthLine::FieldCount)
                    fields[size_t(field)] = line.sliced(from, i - from);
                ++field;
                from = i + 1;
            }
        }
        if (field != HealthLine::FieldCount)
            continue;
        const qint64 id = countOf(fields[HealthLine::Id]);
        const qint64 plays = countOf(fields[HealthLine::Plays]);
        const qint64 tries = countOf(fields[HealthLine::Tries]);
        const int verdict = wordIndex(StreamVerdictWords, fields[HealthLine::Verdict]);
        if (id <= 0 || plays < 0 || tries <= 0 || plays > tries || verdict < 0)
            continue;
        // A later line for the same id replaces the earlier one. The cast needs StreamVerdictWords
        // to be in the order of the enum.
        byId.insert(id, { qint32(plays), qint32(tries), StreamVerdict(verdict) });
    }
    // An answer of only blank and "#" lines is accepted and empties the list; one with other
    // lines, none of them readable, is refused.
    if (lines > 0 && byId.isEmpty())
        return false;
    m_byId = std::move(byId);
    m_text = answer.toByteArray();
    ++m_revision;
    return true;
}

bool StreamHealthList::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        clear();
        return false;
    }
    // One byte over the limit is enough for read() to refuse a larger file without loading all of
    // it.
    if (!read(file.read(MaxAnswerBytes + 1))) {
        clear();
        return false;
    }
    return true;
}

bool StreamHealthList::writeFile(const QString& path, const SaveFileMaker& makeFile) const
{
    return writeFileAtomically(path, m_text, makeFile);
}

void StreamHealthList::clear()
{
    m_byId.clear();
    m_text.clear();
    ++m_revision;
}

StreamHealthList::Health StreamHealthList::at(const ChannelCatalogue& catalogue, qsizetype index) const
{
    if (m_byId.isEmpty() || index < 0 || index >= catalogue.size())
        return {};
    // An id without a report gives a default Health: no tries, verdict Unknown.
    return m_byId.value(catalogue.numericId(index));
}

quint32 StreamHealthList::sortKey(const Health& health)
{
    // The share in thousandths below the verdict's rank.
    const quint32 share = health.tries > 0 ? quint32(qint64(health.plays) * 1000 / health.tries) : 0;
    // The share runs from 0 to 1000, so steps of 1001 keep the ranks apart: Sometimes with every
    // try played is 2 * 1001 + 1000 = 3002, just below Plays with share 0 at 3003. A stream
    // without reports gets 1001, above any that fails.
    return quint32(verdictRank(health.verdict)) * 1001 + share;
}

void StreamHealthList::preferHealthy(const ChannelCatalogue& catalogue, std::vector<qsizetype>& streams) const
{
    std::stable_sort(streams.begin(), streams.end(), [this, &catalogue](qsizetype a, qsizetype b) {
        return sortKey(at(catalogue, a)) > sortKey(at(catalogue, b));
    });
}
