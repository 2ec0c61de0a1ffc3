// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelDetailsCache.h"

#include "ByteSplit.h"
#include "catalogue/ChannelDetailsStore.h"

// Turns a plain channel list into the matching details answer. rebuild() takes over the details of
// the channels that have any; assemble() then walks the list's lines, looks each id up and writes
// the details it finds in the list's order. answer() goes through m_answers, while prepare() makes
// the same bytes without touching it. rebuild() must not run while another thread is in prepare(),
// as both use m_details.
void ChannelDetailsCache::rebuild(const QList<ArchiveChannel>& channels)
{
    m_details.clear();
    // The key of a kept answer names only the list, so after a change of details the old answer
    // would still be found.
    m_answers.clear();
    for (const ArchiveChannel& channel : channels) {
        if (!channel.details.isEmpty())
            m_details.insert(channel.id, channel.details);
    }
}

ChannelDetailsCache::Answer ChannelDetailsCache::answer(const QByteArray& plainList, bool acceptGzip)
{
    // Lists with the same channels and streams share their details, whatever
    // their votes say.
    const QByteArray identity = ChannelDetailsStore::listIdentity(plainList);
    Answer answer;
    answer.body = m_answers.answer(
        identity, [&] { return assemble(plainList, identity); }, acceptGzip, &answer.gzipped, &answer.digest,
        &answer.tag);
    return answer;
}

AnswerCache::Forms ChannelDetailsCache::prepare(const QByteArray& plainList) const
{
    return AnswerCache::prepare(assemble(plainList, ChannelDetailsStore::listIdentity(plainList)));
}

QByteArray ChannelDetailsCache::assemble(const QByteArray& plainList, const QByteArray& identity) const
{
    QByteArray out = QByteArray(ChannelDetailsStore::ListMark) + '\t' + identity + '\n';
    out += ChannelDetailsStore::headerLine();
    for (QByteArrayView line : splitBytes(plainList, '\n')) {
        // The id is what stands before the first bar: "12|Radio" gives "12". A line without one is
        // taken whole.
        const qsizetype bar = line.indexOf('|');
        const QByteArrayView id = bar < 0 ? line : line.first(bar);
        const auto found = m_details.constFind(parseStrictId(id));
        if (found != m_details.constEnd())
            ChannelDetailsStore::appendLine(&out, id, *found);
    }
    return out;
}
