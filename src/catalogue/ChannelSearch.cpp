#include "ChannelSearch.h"

#include "ChannelList.h"

#include <array>

namespace {
// A-Z and the Latin-1 capitals 192..222 fold to lower case.
constexpr std::array<unsigned char, 256> FoldTable = [] {
    std::array<unsigned char, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        table[size_t(byte)] = (byte >= 'A' && byte <= 'Z') || (byte >= 192 && byte <= 222) ? byte + 32 : byte;
    return table;
}();

unsigned char folded(char c)
{
    return FoldTable[static_cast<unsigned char>(c)];
}

bool matchesAt(const char* name, qsizetype available, QByteArrayView text)
{
    if (available < text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (folded(name[i]) != folded(text[i]))
            return false;
    }
    return true;
}
}

bool nameMatches(QByteArrayView name, QByteArrayView text)
{
    if (text.isEmpty())
        return true;
    // The whole name first: only there can a text with spaces match.
    if (matchesAt(name.data(), name.size(), text))
        return true;
    // Then each word on its own; a word ends at the next space.
    const unsigned char first = folded(text[0]);
    const char* const begin = name.data();
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && begin[i] != ' ')
            continue;
        if (wordStart < i && folded(begin[wordStart]) == first && matchesAt(begin + wordStart, i - wordStart, text))
            return true;
        wordStart = i + 1;
    }
    return false;
}

qsizetype findMatchingRow(const ChannelList& list, QByteArrayView text, qsizetype from)
{
    const ChannelCatalogue& catalogue = list.catalogue();
    const qsizetype rows = list.rowCount();
    for (qsizetype row = std::max<qsizetype>(from, 0); row < rows; ++row) {
        if (row + 16 < rows)
            catalogue.prefetchRecord(list.catalogueIndex(row + 16));
        if (row + 8 < rows)
            catalogue.prefetchText(list.catalogueIndex(row + 8), ChannelCatalogue::Name);
        if (nameMatches(catalogue.text(list.catalogueIndex(row), ChannelCatalogue::Name), text))
            return row;
    }
    return -1;
}

qsizetype ChannelSearch::search(const ChannelList& list, const QByteArray& text)
{
    m_text = text;
    const qsizetype row = findMatchingRow(list, m_text, 0);
    if (row >= 0)
        m_lastMatch = row;
    return row;
}

qsizetype ChannelSearch::findNext(const ChannelList& list)
{
    const bool restart = m_lastMatch < 0 || m_lastMatch >= list.rowCount();
    const qsizetype row = findMatchingRow(list, m_text, restart ? 0 : m_lastMatch + 1);
    m_lastMatch = row;
    return row;
}
