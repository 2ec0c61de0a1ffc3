// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelSearch.h"

#include "ChannelList.h"
#include "WordStarts.h"

namespace {
// Folds both sides byte by byte, so the text may come in as typed or already folded. The length
// check comes first because the loop reads name[i] for the whole length of the text.
bool matchesAt(const char* name, qsizetype available, QByteArrayView text)
{
    if (available < text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (foldedByte(name[i]) != foldedByte(text[i]))
            return false;
    }
    return true;
}
}

bool nameMatches(QByteArrayView name, QByteArrayView text)
{
    if (text.isEmpty())
        return true;
    // The whole name first, where alone a text with spaces can match, then
    // each word on its own.
    const unsigned char first = foldedByte(text[0]);
    // Comparing the first byte here spares most word starts the full comparison, and the empty
    // check keeps place[0] within bounds.
    return anyWordStart(name, [&](QByteArrayView place) {
        return !place.isEmpty() && foldedByte(place[0]) == first
            && matchesAt(place.data(), place.size(), text);
    });
}

bool channelMatches(const ChannelCatalogue& catalogue, qsizetype channel, QByteArrayView text)
{
    return nameMatches(catalogue.text(channel, ChannelCatalogue::Name), text)
        || nameMatches(catalogue.text(channel, ChannelCatalogue::Category), text)
        || nameMatches(catalogue.text(channel, ChannelCatalogue::Comment), text);
}

QByteArray foldedText(QByteArrayView text)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    // Folding maps one byte to one byte, so the result has the size of the input and this loop
    // fills every uninitialized byte.
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = char(foldedByte(text[i]));
    return result;
}

qsizetype findMatchingRow(const ChannelList& list, QByteArrayView text, qsizetype from)
{
    const ChannelCatalogue& catalogue = list.catalogue();
    const qsizetype rows = list.rowCount();
    from = std::max<qsizetype>(from, 0);
    if (text.isEmpty())
        return from < rows ? from : -1;
    // The word starts of a channel's texts rule out most names without
    // reading them: only the others are matched.
    const ChannelCatalogue::WordStartList& starts = catalogue.wordStarts();
    const WordStartQuery query(text);
    for (qsizetype row = from; row < rows; ++row) {
        if (row + 16 < rows)
            __builtin_prefetch(&starts[size_t(list.catalogueIndex(row + 16))]);
        const qsizetype channel = list.catalogueIndex(row);
        // Only NoMatch settles a row. With any other answer the name itself is still compared, so
        // the query saves work but never decides a match.
        if (query.ask(starts[size_t(channel)]) == WordStartQuery::NoMatch)
            continue;
        if (nameMatches(catalogue.text(channel, ChannelCatalogue::Name), text))
            return row;
    }
    return -1;
}

qsizetype ChannelSearch::search(const ChannelList& list, const QByteArray& text)
{
    m_text = text;
    const qsizetype row = findMatchingRow(list, m_text, 0);
    // A failed search keeps the old position, so findNext() goes on from there, though with the
    // new text.
    if (row >= 0)
        m_lastMatch = row;
    return row;
}

qsizetype ChannelSearch::findNext(const ChannelList& list)
{
    // The rows may have shrunk since the last match, so a position past the end restarts at row 0
    // as -1 does. With five rows and the last match at 4, the search from row 5 gives -1; storing
    // that makes the following call start at the top.
    const bool restart = m_lastMatch < 0 || m_lastMatch >= list.rowCount();
    const qsizetype row = findMatchingRow(list, m_text, restart ? 0 : m_lastMatch + 1);
    m_lastMatch = row;
    return row;
}
