// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Walks over the bytes of a channel file 64 at a time where the processor
// can compare 16 bytes in one step: a catalogue of 40 MB is split into lines
// and fields in a few milliseconds instead of a byte-by-byte loop's tens.
namespace ByteScan {

#if defined(__SSE2__)
inline quint64 matchMask(const char* block, char wanted)
{
    const __m128i pattern = _mm_set1_epi8(wanted);
    quint64 mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        mask |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)))) << (16 * part);
    }
    return mask;
}
#endif

// Calls visit(position, isLineEnd) for every "|" and LF in [begin, end), in
// the order they stand.
template <typename Visit> void forEachSeparator(const char* begin, const char* end, Visit&& visit)
{
    const char* p = begin;
#if defined(__SSE2__)
    for (; end - p >= 64; p += 64) {
        const quint64 lineEnds = matchMask(p, '\n');
        quint64 separators = matchMask(p, '|') | lineEnds;
        while (separators) {
            const int bit = __builtin_ctzll(separators);
            visit(p + bit, ((lineEnds >> bit) & 1) != 0);
            separators &= separators - 1;
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '|' || *p == '\n')
            visit(p, *p == '\n');
    }
}

// How many LF bytes [begin, end) holds.
inline qsizetype countLineEnds(const char* begin, const char* end)
{
    qsizetype count = 0;
    const char* p = begin;
#if defined(__SSE2__)
    // A match is -1 in its byte, so subtracting the comparison counts it;
    // the byte counters are summed up before they could overflow.
    constexpr int BlocksPerSum = 255;
    const __m128i lineEnd = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i counters = _mm_setzero_si128();
        for (int block = 0; block < BlocksPerSum && end - p >= 16; ++block, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lineEnd));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p < end; ++p)
        count += *p == '\n';
    return count;
}

// XORs every byte of [data, data + length) with pattern[i mod 256], i being
// its position.
inline void xorWithPattern(unsigned char* data, qsizetype length, const unsigned char (&pattern)[256])
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; length - i >= 256; i += 256) {
        for (int j = 0; j < 256; j += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + j));
            bytes = _mm_xor_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + j)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i + j), bytes);
        }
    }
#endif
    for (; i < length; ++i)
        data[i] ^= pattern[i & 0xFF];
}

} // namespace ByteScan
