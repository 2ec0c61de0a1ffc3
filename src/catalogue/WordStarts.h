// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <initializer_list>

// Where a search text may match a channel's text, and a short summary of
// those places per channel that lets the filter above the list pass over
// most channels without reading their texts.

// A-Z and the Latin-1 capitals 192..222 fold to lower case; other bytes stay.
inline constexpr std::array<unsigned char, 256> FoldedBytes = [] {
    std::array<unsigned char, 256> table {};
    for (int byte = 0; byte < 256; ++byte)
        table[size_t(byte)] = (byte >= 'A' && byte <= 'Z') || (byte >= 192 && byte <= 222) ? byte + 32 : byte;
    return table;
}();

inline unsigned char foldedByte(char c)
{
    return FoldedBytes[static_cast<unsigned char>(c)];
}

// Calls place() with each stretch of the text that a search text is compared
// with from its start: first the whole text, then each word on its own (the
// text split at single spaces; two adjacent spaces give an empty word, which
// is skipped). True as soon as place() says true.
template <typename Place> bool anyWordStart(QByteArrayView text, Place place)
{
    if (place(text))
        return true;
    const char* const begin = text.data();
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && begin[i] != ' ')
            continue;
        if (wordStart < i && place(QByteArrayView(begin + wordStart, i - wordStart)))
            return true;
        wordStart = i + 1;
    }
    return false;
}

// The word starts of a channel's texts in 16 bytes: up to seven different
// keys of the first three folded bytes of the places above. In a key each
// letter stands for itself; every other byte shares one of a few values
// with others, and a place shorter than three bytes ends early.
struct WordStarts
{
    static constexpr int KeyCount = 7;
    std::array<quint16, KeyCount> keys {}; // 0: no key
    // The keys beyond these, by their first byte: bit (value % 16) of the
    // first byte's value is set for each. 0: the channel has no more keys.
    // Long comments have many words; a text whose first byte starts none of
    // them is still answered without the texts.
    quint16 more = 0;
};

WordStarts wordStartsOf(std::initializer_list<QByteArrayView> texts);

// A search text's question to the word starts of every channel.
class WordStartQuery
{
public:
    enum Answer { NoMatch, Match, MaybeMatch };

    // An empty text matches everything and needs no query.
    explicit WordStartQuery(QByteArrayView text);

    // A text of up to three letters is answered for certain; for any other
    // text a key that fits only says that the texts must tell.
    Answer ask(const WordStarts& starts) const
    {
        bool fits = false;
        for (const quint16 key : starts.keys)
            fits |= ((key ^ m_key) & m_mask) == 0;
        if (fits)
            return m_certain ? Match : MaybeMatch;
        return (starts.more & m_moreBit) ? MaybeMatch : NoMatch;
    }

private:
    quint16 m_key = 0;
    quint16 m_mask = 0;
    quint16 m_moreBit = 0xffff; // an empty text matches everything
    bool m_certain = false;
};
