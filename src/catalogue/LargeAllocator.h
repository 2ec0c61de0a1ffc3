// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Memory for the catalogue's big arrays. The first touch of every page the
// kernel hands out costs a page fault, and on virtual machines the fault of
// a 4 KiB page costs tens of microseconds: the 40 MB of a large catalogue
// would spend far longer faulting than being read. Big blocks therefore get
// a mapping of their own, aligned to and advised for huge pages, so that
// they fault in 2 MiB at a time; small ones come from the heap as usual.
//
// A lasting block (the catalogue, the rows) covers its last huge page only
// where that wastes little of it. A scratch block, given back within one
// operation, always covers whole huge pages.
enum class BlockUse { Lasting, Scratch };

void* allocateLarge(std::size_t bytes, BlockUse use);
void releaseLarge(void* block, std::size_t bytes, BlockUse use);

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
