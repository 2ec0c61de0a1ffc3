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
    quint32 length = 0; // for texts: the text's length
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
inline quint64 bigEndianBytes(const char* text, quint32 length, quint32 offset)
{
    if (length >= offset + 8) {
        quint64 value;
        std::memcpy(&value, text + offset, sizeof value);
        return qFromBigEndian(value);
    }
    quint64 value = 0;
    for (quint32 i = offset; i < offset + 8; ++i)
        value = (value << 8) | (i < length ? static_cast<unsigned char>(text[i]) : 0u);
    return value;
}

inline void setTextKey(SortKey& key, const char* text, quint32 offset)
{
    key.high = bigEndianBytes(text, key.length, offset);
    key.low = bigEndianBytes(text, key.length, offset + 8);
}

// Sorts by high and low. The keys are spread into their buckets in place,
// by following each key to its bucket, the one found there to its own, and
// so on: a quarter of a million keys need no second array of them.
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

    // next[b]: the first place of bucket b not yet holding one of its keys.
    std::vector<quint32> next(starts.begin(), starts.end() - 1);
    for (size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
        const quint32 end = starts[bucket + 1];
        while (next[bucket] < end) {
            SortKey& place = keys[next[bucket]];
            const size_t home = bucketOf(place);
            if (home == bucket)
                ++next[bucket];
            else
                std::swap(place, keys[next[home]++]);
        }
    }
    if (shift > 0 || lowVaries) {
        for (size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
            if (starts[bucket + 1] - starts[bucket] > 1)
                std::sort(keys.begin() + starts[bucket], keys.begin() + starts[bucket + 1], KeyLess());
        }
    }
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

// Keys made with `length` and `item` set, textOf(item) the bytes of the
// item's text: orders them by these bytes as unsigned values, a text that
// is the start of another first. Equal texts come in no particular order.
template <typename TextOf> void sortTextKeys(SortKeys& keys, TextOf textOf)
{
    using namespace KeySortDetail;
    // The texts lie anywhere in memory: ask for them a few keys ahead.
    constexpr size_t Ahead = 16;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + Ahead < keys.size())
            __builtin_prefetch(textOf(keys[i + Ahead].item));
        setTextKey(keys[i], textOf(keys[i].item), 0);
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
            setTextKey(*key, textOf(key->item), run.covered);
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

using RowKeys = std::vector<quint32, ScratchAllocator<quint32>>;

// Working memory of radixSortItems and sortByKeys, which a caller that
// sorts again and again keeps, so that no sort meets fresh pages.
struct RadixScratch
{
    KeyedItems items;
    KeyedItems buffer;
    std::vector<quint32> starts;
};

namespace KeySortDetail {
constexpr int DigitBits = 11;
constexpr quint32 DigitMask = (1u << DigitBits) - 1;
constexpr size_t KeysPerItemForOnePass = 2;

inline bool sortsInOnePass(quint32 highest, size_t items)
{
    return highest <= DigitMask || size_t(highest) <= items * KeysPerItemForOnePass;
}
}

// Ascending by key, items with equal keys in the order they came: one
// counting pass when the keys span little more than there are items (the
// places of the rows' names), else a pass per 11 bits of the largest key,
// so a sort by rating, whose keys span a few values, is one pass too.
inline void radixSortItems(KeyedItems& items, RadixScratch& scratch)
{
    using namespace KeySortDetail;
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
    if (highest > DigitMask && sortsInOnePass(highest, items.size())) {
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

// Calls place(row, to) for every row, `to` its place among the rows sorted
// ascending by keys[row] (no key above `highest`), rows of equal keys in
// the order they came. Where one counting pass sorts them, the rows are
// counted into place straight from their keys, with no pairs of key and
// row to sort: a header click over a quarter of a million rows holds half
// the memory.
template <typename Place>
void sortByKeys(const RowKeys& keys, quint32 highest, RadixScratch& scratch, Place place)
{
    if (KeySortDetail::sortsInOnePass(highest, keys.size())) {
        std::vector<quint32>& starts = scratch.starts;
        starts.assign(size_t(highest) + 2, 0);
        for (const quint32 key : keys)
            ++starts[key + 1];
        for (size_t key = 1; key < starts.size(); ++key)
            starts[key] += starts[key - 1];
        for (size_t row = 0; row < keys.size(); ++row)
            place(row, size_t(starts[keys[row]]++));
        return;
    }
    KeyedItems& items = scratch.items;
    items.resize(keys.size());
    for (size_t row = 0; row < keys.size(); ++row)
        items[row] = KeyedItem { keys[row], quint32(row) };
    radixSortItems(items, scratch);
    for (size_t to = 0; to < items.size(); ++to)
        place(size_t(items[to].item), to);
}
