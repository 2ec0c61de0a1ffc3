// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeAllocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
constexpr std::size_t SmallPageBytes = 4096;
// Below these a block comes from the heap.
constexpr std::size_t LastingMappingMinimum = HugePageBytes;
constexpr std::size_t ScratchMappingMinimum = std::size_t(256) << 10;
// A lasting block covers its last huge page when that adds at most this
// share of its size; otherwise its tail is mapped in small pages.
constexpr std::size_t LastingWasteDivisor = 8;

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

bool isMapped(std::size_t bytes, BlockUse use)
{
    return bytes >= (use == BlockUse::Scratch ? ScratchMappingMinimum : LastingMappingMinimum);
}

std::size_t mappedLength(std::size_t bytes, BlockUse use)
{
    const std::size_t whole = roundUp(bytes, HugePageBytes);
    if (use == BlockUse::Scratch || whole - bytes <= bytes / LastingWasteDivisor)
        return whole;
    return roundUp(bytes, SmallPageBytes);
}
}

void* allocateLarge(std::size_t bytes, BlockUse use)
{
    if (!isMapped(bytes, use)) {
        if (void* block = std::malloc(bytes ? bytes : 1))
            return block;
        throw std::bad_alloc();
    }
    // Map one huge page more than needed and give back what lies before the
    // first huge-page boundary and after the block.
    const std::size_t length = mappedLength(bytes, use);
    void* mapping
        = mmap(nullptr, length + HugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = roundUp(start, HugePageBytes);
    if (aligned > start)
        munmap(mapping, aligned - start);
    if (const std::size_t after = start + HugePageBytes - aligned)
        munmap(reinterpret_cast<void*>(aligned + length), after);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: without huge pages the block works the same, just slower.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void releaseLarge(void* block, std::size_t bytes, BlockUse use)
{
    if (!block)
        return;
    if (isMapped(bytes, use))
        munmap(block, mappedLength(bytes, use));
    else
        std::free(block);
}
