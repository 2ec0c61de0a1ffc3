// SPDX-License-Identifier: GPL-3.0-or-later
#include "WordStarts.h"

#include <algorithm>

namespace {
constexpr int KeyBytes = 3;
constexpr int BitsPerByte = 5;
// 0 ends a key, 1 to 26 are the letters, the rest is shared by all other bytes.
constexpr int FirstLetterValue = 1;
constexpr int FirstSharedValue = FirstLetterValue + 26;
constexpr int SharedValues = (1 << BitsPerByte) - FirstSharedValue;

bool isLetter(unsigned char folded)
{
    return folded >= 'a' && folded <= 'z';
}

// Never 0, so an unused key slot cannot fit a search text. Other bytes share 27 to 31: "0" and "5"
// both give 30.
quint16 valueOf(unsigned char folded)
{
    if (isLetter(folded))
        return quint16(FirstLetterValue + folded - 'a');
    return quint16(FirstSharedValue + folded % SharedValues);
}

// Where a key's first byte shows among a channel's further keys.
quint16 moreBitOf(quint16 key)
{
    return quint16(1u << ((key & ((1u << BitsPerByte) - 1)) % 16));
}

// The key of up to the first three bytes of a text.
quint16 keyOf(QByteArrayView text)
{
    quint16 key = 0;
    // The first byte takes the lowest bits: "abc" is 1 + 2 * 32 + 3 * 1024 = 3137.
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), KeyBytes); ++i)
        key |= quint16(valueOf(foldedByte(text[i])) << (BitsPerByte * i));
    return key;
}
}

WordStarts wordStartsOf(std::initializer_list<QByteArrayView> texts)
{
    WordStarts starts;
    int used = 0;
    for (const QByteArrayView text : texts) {
        anyWordStart(text, [&](QByteArrayView place) {
            if (place.isEmpty())
                return false;
            const quint16 key = keyOf(place);
            const auto end = starts.keys.begin() + used;
            if (std::find(starts.keys.begin(), end, key) != end)
                return false;
            if (used < WordStarts::KeyCount)
                starts.keys[size_t(used++)] = key;
            else
                starts.more |= moreBitOf(key);
            return false;
        });
    }
    return starts;
}

WordStartQuery::WordStartQuery(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    const qsizetype keyed = std::min<qsizetype>(text.size(), KeyBytes);
    m_key = keyOf(text);
    m_mask = quint16((1 << (BitsPerByte * keyed)) - 1);
    m_moreBit = moreBitOf(m_key);
    m_certain = text.size() <= KeyBytes
        && std::all_of(text.begin(), text.end(), [](char c) { return isLetter(foldedByte(c)); });
}
