// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaylistCache.h"

#include "ArchiveChannel.h"
#include "ByteSplit.h"
#include "ChannelDetailsCache.h"
#include "catalogue/Channel.h"
#include "catalogue/M3uPlaylist.h"

// Each channel's playlist text is made once and stored back to back in one buffer, with an index
// of where each entry lies and what it can be filtered by; an answer is the header and the slices
// that match. rebuild() only stores its input and drops what came from the old one, leaving the
// parsing to makeEntries(). keyOf() and prepare() do not make the entries themselves, so
// makeEntries() must run before them; answer() sees to that itself.
void PlaylistCache::rebuild(const QByteArray& channelLines, const ChannelDetailsCache* details)
{
    m_channelLines = channelLines;
    // Not owned; makeEntries() reads through it, so it must stay valid until then.
    m_details = details;
    m_prepared = false;
    m_entries.clear();
    m_index.clear();
    m_countries.clear();
    m_categories.clear();
    // The keys of old answers hold numbers that may stand for other countries or categories in the
    // new catalogue.
    m_answers.clear();
}

void PlaylistCache::makeEntries()
{
    if (m_prepared)
        return;
    // Numbers texts in order of first appearance: the first gets 0, the next new one 1, and a
    // repeat keeps its number.
    const auto keyFor = [](QHash<QByteArray, int>& keys, const QByteArray& text) {
        return *keys.insert(text, keys.value(text, int(keys.size())));
    };
    for (QByteArrayView line : splitBytes(m_channelLines, '\n')) {
        if (line.isEmpty())
            continue;
        const ArchiveChannel stored = parseChannelLine(line);
        const Channel channel = programChannel(stored);
        Entry entry;
        entry.offset = m_entries.size();
        const ChannelDetails details = m_details ? m_details->detailsOf(stored.id) : ChannelDetails();
        if (!M3u::appendChannel(&m_entries, channel, true, details))
            continue; // an address no player should be sent to
        entry.length = m_entries.size() - entry.offset;
        entry.adult = channel.country == adultCountryName();
        entry.country = keyFor(m_countries, channel.country);
        entry.category = keyFor(m_categories, channel.category);
        entry.channelId = stored.id;
        m_index.push_back(entry);
    }
    m_prepared = true;
}

// Any and Unknown are negative, so neither can equal a number given out by makeEntries().
int PlaylistCache::indexOf(const QHash<QByteArray, int>& keys, const QByteArray& text) const
{
    return text.isEmpty() ? Any : keys.value(text, Unknown);
}

QByteArray PlaylistCache::keyOf(const Choice& choice) const
{
    // Countries and categories that no channel has all give the empty
    // playlist, so requests that differ only in them share one answer.
    QByteArray key = QByteArray::number(choice.adult ? 1 : 0) + ','
        + QByteArray::number(indexOf(m_countries, choice.country)) + ','
        + QByteArray::number(indexOf(m_categories, choice.category));
    // The revision stands in for the set itself, so a changed set under the same number would
    // share the old key. Category 2 in any country, without adult channels, at revision 7 gives
    // "0,-1,2,-7,".
    if (choice.leaveOutRevision != 0)
        key += ",-" + QByteArray::number(choice.leaveOutRevision);
    return key + ',' + choice.guideAddress;
}

// The playlist must still begin with the plain header, because that many bytes are replaced
// unseen.
QByteArray PlaylistCache::withGuideHeader(QByteArray playlist, const Choice& choice)
{
    if (!choice.guideAddress.isEmpty())
        playlist.replace(0, M3u::header().size(), guideHeader(choice.guideAddress));
    return playlist;
}

QByteArray PlaylistCache::guideHeader(const QByteArray& guideAddress)
{
    // The header line as players write it; a quote would end the value.
    QByteArray address = guideAddress;
    address.replace('"', "%22");
    QByteArray line = M3u::header();
    line.insert(line.indexOf('\n'), " x-tvg-url=\"" + address + '"');
    return line;
}

AnswerCache::Forms PlaylistCache::prepare(const Choice& choice) const
{
    return AnswerCache::prepare(withGuideHeader(assemble(choice), choice));
}

QByteArray PlaylistCache::answer(const Choice& choice, bool acceptGzip, bool* gzipped)
{
    makeEntries();
    return m_answers.answer(
        keyOf(choice), [&] { return withGuideHeader(assemble(choice), choice); }, acceptGzip, gzipped);
}

QByteArray PlaylistCache::assemble(const Choice& choice) const
{
    const int country = indexOf(m_countries, choice.country);
    const int category = indexOf(m_categories, choice.category);
    QByteArray out = M3u::header();
    if (country == Unknown || category == Unknown)
        return out;
    for (const Entry& entry : m_index) {
        // Adult channels stay out even when their country is asked for by name, unless the choice
        // also sets adult.
        if ((entry.adult && !choice.adult) || (country != Any && entry.country != country)
            || (category != Any && entry.category != category) || choice.leaveOut.contains(entry.channelId))
            continue;
        out.append(m_entries.constData() + entry.offset, entry.length);
    }
    return out;
}
