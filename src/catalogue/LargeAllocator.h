// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Memory for the catalogue's big arrays. Big blocks get a mapping of their
// own, which goes back to the system whole when the block goes; small ones
// come from the heap as usual.
//
// They are not advised for huge pages. Measured from the user's side (a
// fresh program until its rows show, 250,000 channels), huge pages made the
// start take twice as long and the slowest header click 1.6 times as long:
// on a virtual machine the first touch of a huge page costs far more than
// the faults of its small pages. Warm clicks and keys were no faster.
//
// A scratch block, given back within one operation, is mapped from a
// smaller size on than a lasting one (the catalogue, the rows).
enum class BlockUse { Lasting, Scratch };

void* allocateLarge(std::size_t bytes, BlockUse use);
void releaseLarge(void* block, std::size_t bytes, BlockUse use);
// Gives the whole pages between the offsets `from` and `to` of a block of
// `bytes` back to the system, whose contents are no longer needed (they
// read as zero bytes afterwards). Does nothing for a block from the heap.
void discardPages(void* block, std::size_t bytes, std::size_t from, std::size_t to, BlockUse use);

// A standard allocator on allocateLarge. Elements made without a value are
// left uninitialised, so sizing an array of bytes for a file does not write
// (and fault in) every page before the file's bytes arrive.
template <typename T, BlockUse Use = BlockUse::Lasting> class LargeAllocator
{
public:
    using value_type = T;
    template <typename U> struct rebind
    {
        using other = LargeAllocator<U, Use>;
    };

    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U, Use>&) noexcept { }

    T* allocate(std::size_t count) { return static_cast<T*>(allocateLarge(count * sizeof(T), Use)); }
    void deallocate(T* block, std::size_t count) noexcept { releaseLarge(block, count * sizeof(T), Use); }

    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(place)) U;
        else
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <typename U> bool operator==(const LargeAllocator<U, Use>&) const noexcept { return true; }
};

template <typename T> using ScratchAllocator = LargeAllocator<T, BlockUse::Scratch>;
