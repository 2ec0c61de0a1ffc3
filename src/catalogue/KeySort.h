// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LargeAllocator.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

// Sorting a quarter of a million rows by comparing them means chasing every
// row into the catalogue's records and texts again and again. Instead every
// row gets a key up front whose order is the rows' order as far as it goes.
//
// Texts: a key holds sixteen bytes of the text. The keys are spread into
// buckets by their leading bits in one pass, and only keys that share a
// bucket are compared. Texts that agree in the bytes their keys hold get keys
// for their next sixteen bytes, read for all of them in one go, until they
// differ or end.
//
// Rows: a number per row (a rating, or the place of the row's text in the
// text order above, worked out once per catalogue), sorted by counting.
struct SortKey
{
    quint64 high = 0; // compared first
    quint64 low = 0; // then this
    const char* text = nullptr; // for texts: the whole text
    quint32 length = 0; // and its length
    quint32 item = 0; // what is sorted: an index into the caller's rows
};

using SortKeys = std::vector<SortKey, ScratchAllocator<SortKey>>;

namespace KeySortDetail {
// Below this many keys one comparison sort costs less than the bucket pass.
constexpr size_t BucketSortMinimum = 2048;
constexpr int BucketBits = 16;
constexpr quint32 TextKeyBytes = 16;

// An object rather than a function, so that the sorts inline it.
struct KeyLess
{
    bool operator()(const SortKey& a, const SortKey& b) const
    {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

inline bool sameKey(const SortKey& a, const SortKey& b)
{
    return a.high == b.high && a.low == b.low;
}

// Eight bytes of a text from `offset` on, as a number that orders like the
// bytes, padded with zero bytes where the text ends.
inline quint64 bigEndianBytes(const SortKey& key, quint32 offset)
{
    if (key.length >= offset + 8) {
        quint64 value;
        std::memcpy(&value, key.text + offset, sizeof value);
        return qFromBigEndian(value);
    }
    quint64 value = 0;
    for (quint32 i = offset; i < offset + 8; ++i)
        value = (value << 8) | (i < key.length ? static_cast<unsigned char>(key.text[i]) : 0u);
    return value;
}

inline void setTextKey(SortKey& key, quint32 offset)
{
    key.high = bigEndianBytes(key, offset);
    key.low = bigEndianBytes(key, offset + 8);
}

// Sorts by high and low.
inline void bucketSort(SortKeys& keys)
{
    if (keys.size() < BucketSortMinimum) {
        std::sort(keys.begin(), keys.end(), KeyLess());
        return;
    }
    const auto [lowest, highest] = std::minmax_element(
        keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) { return a.high < b.high; });
    const quint64 base = lowest->high;
    const quint64 range = highest->high - base;
    // The leading BucketBits of the range decide the bucket; with a range
    // that fits, each bucket holds one value of `high`.
    const int shift = std::max(0, int(std::bit_width(range)) - BucketBits);
    const auto bucketOf = [base, shift](const SortKey& key) { return size_t((key.high - base) >> shift); };
    std::vector<quint32> starts(size_t(range >> shift) + 2, 0);
    bool lowVaries = false;
    for (const SortKey& key : keys) {
        ++starts[bucketOf(key) + 1];
        lowVaries = lowVaries || key.low != keys.front().low;
    }
    for (size_t bucket = 1; bucket < starts.size(); ++bucket)
        starts[bucket] += starts[bucket - 1];

    SortKeys spread(keys.size());
    std::vector<quint32> next(starts.begin(), starts.end() - 1);
    for (const SortKey& key : keys)
        spread[next[bucketOf(key)]++] = key;
    if (shift > 0 || lowVaries) {
        for (size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
            if (starts[bucket + 1] - starts[bucket] > 1)
                std::sort(spread.begin() + starts[bucket], spread.begin() + starts[bucket + 1], KeyLess());
        }
    }
    keys.swap(spread);
}

// Calls found(begin, end) for every run of two or more equal keys.
template <typename Found> void forEachRunOfEqualKeys(SortKey* begin, SortKey* end, Found found)
{
    while (begin != end) {
        SortKey* runEnd = begin + 1;
        while (runEnd != end && sameKey(*runEnd, *begin))
            ++runEnd;
        if (runEnd - begin > 1)
            found(begin, runEnd);
        begin = runEnd;
    }
}
}

// Keys made with `text`, `length` and `item` set: orders them by the bytes
// of their texts as unsigned values, a text that is the start of another
// first. Equal texts come in no particular order.
inline void sortTextKeys(SortKeys& keys)
{
    using namespace KeySortDetail;
    // The texts lie anywhere in memory: ask for them a few keys ahead.
    constexpr size_t Ahead = 16;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + Ahead < keys.size())
            __builtin_prefetch(keys[i + Ahead].text);
        setTextKey(keys[i], 0);
    }
    bucketSort(keys);

    struct Run
    {
        SortKey* begin;
        SortKey* end;
        quint32 covered; // bytes of the texts that the keys have held so far
    };
    std::vector<Run> runs;
    forEachRunOfEqualKeys(keys.data(), keys.data() + keys.size(), [&runs](SortKey* begin, SortKey* end) {
        runs.push_back({ begin, end, TextKeyBytes });
    });
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        // The keys pad texts with zero bytes, so a text that ended within
        // them is the start of every longer one in the run.
        SortKey* const longer = std::partition(
            run.begin, run.end, [&run](const SortKey& key) { return key.length <= run.covered; });
        std::sort(run.begin, longer, [](const SortKey& a, const SortKey& b) { return a.length < b.length; });
        if (run.end - longer < 2)
            continue;
        for (SortKey* key = longer; key != run.end; ++key)
            setTextKey(*key, run.covered);
        std::sort(longer, run.end, KeyLess());
        forEachRunOfEqualKeys(longer, run.end, [&runs, &run](SortKey* begin, SortKey* end) {
            runs.push_back({ begin, end, run.covered + TextKeyBytes });
        });
    }
}

// A row and the number it sorts by.
struct KeyedItem
{
    quint32 key = 0;
    quint32 item = 0;
};

using KeyedItems = std::vector<KeyedItem, ScratchAllocator<KeyedItem>>;

// Working memory of radixSortItems, which a caller that sorts again and
// again keeps, so that no sort meets fresh pages.
struct RadixScratch
{
    KeyedItems buffer;
    std::vector<quint32> starts;
};

// Ascending by key, items with equal keys in the order they came: one
// counting pass when the keys span little more than there are items (the
// places of the rows' names), else a pass per 11 bits of the largest key,
// so a sort by rating, whose keys span a few values, is one pass too.
inline void radixSortItems(KeyedItems& items, RadixScratch& scratch)
{
    constexpr int DigitBits = 11;
    constexpr quint32 DigitMask = (1u << DigitBits) - 1;
    constexpr size_t KeysPerItemForOnePass = 2;
    quint32 highest = 0;
    for (const KeyedItem& item : items)
        highest = std::max(highest, item.key);
    KeyedItems& buffer = scratch.buffer;
    std::vector<quint32>& starts = scratch.starts;
    buffer.resize(items.size());
    const auto pass = [&](quint32 highestDigit, auto digitOf) {
        starts.assign(size_t(highestDigit) + 2, 0);
        for (const KeyedItem& item : items)
            ++starts[digitOf(item.key) + 1];
        for (size_t digit = 1; digit < starts.size(); ++digit)
            starts[digit] += starts[digit - 1];
        for (const KeyedItem& item : items)
            buffer[starts[digitOf(item.key)]++] = item;
        items.swap(buffer);
    };
    if (highest > DigitMask && size_t(highest) <= items.size() * KeysPerItemForOnePass) {
        pass(highest, [](quint32 key) { return key; });
        return;
    }
    const int bits = int(std::bit_width(highest));
    for (int shift = 0; shift < bits; shift += DigitBits)
        pass(DigitMask, [shift](quint32 key) { return (key >> shift) & DigitMask; });
}

inline void radixSortItems(KeyedItems& items)
{
    RadixScratch scratch;
    radixSortItems(items, scratch);
}
