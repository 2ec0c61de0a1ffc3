// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeAllocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {
// Serves each block either from an anonymous mapping of its own or from the heap. isMapped decides
// which from the byte count and the use alone, and nothing about the choice is stored, so
// releaseLarge and discardPages must be given the same size and use that allocateLarge got.
constexpr std::size_t PageBytes = 4096;
// Below these a block comes from the heap.
constexpr std::size_t LastingMappingMinimum = std::size_t(2) << 20;
constexpr std::size_t ScratchMappingMinimum = std::size_t(256) << 10;

// Adding unit - 1 and clearing the low bits works only for a unit that is a power of two: 5000
// becomes 8192, 8192 stays.
std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

bool isMapped(std::size_t bytes, BlockUse use)
{
    return bytes >= (use == BlockUse::Scratch ? ScratchMappingMinimum : LastingMappingMinimum);
}
}

void* allocateLarge(std::size_t bytes, BlockUse use)
{
    if (!isMapped(bytes, use)) {
        if (void* block = std::malloc(bytes ? bytes : 1))
            return block;
        throw std::bad_alloc();
    }
    void* block = mmap(
        nullptr, roundUp(bytes, PageBytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void releaseLarge(void* block, std::size_t bytes, BlockUse use)
{
    if (!block)
        return;
    if (isMapped(bytes, use))
        munmap(block, roundUp(bytes, PageBytes));
    else
        std::free(block);
}

void discardPages(void* block, std::size_t bytes, std::size_t from, std::size_t to, BlockUse use)
{
    if (!block || !isMapped(bytes, use))
        return;
    // Both ends are rounded inwards, so bytes outside the range keep their contents: 100 to 9000
    // discards only 4096 to 8192.
    const std::size_t first = roundUp(from, PageBytes);
    const std::size_t last = std::min(to, bytes) & ~(PageBytes - 1);
    if (first < last)
        madvise(static_cast<char*>(block) + first, last - first, MADV_DONTNEED);
}
