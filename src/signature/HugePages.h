#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace sonark {

// An allocator for the large tables a query reads at random (the catalog's
// buckets and postings, a session's vote counters). With ordinary 4 KiB pages
// nearly every read of a 100 MB table also misses the address-translation
// cache, which costs as much as the read itself (twice over in a virtual
// machine). Blocks of 2 MiB and more are placed on 2 MiB boundaries and the
// kernel is asked to back them with huge pages; it may decline, which only
// costs speed. Smaller blocks are ordinary allocations.
template <typename T>
class HugePageAllocator {
public:
    using value_type = T;
    static constexpr std::size_t hugePage = std::size_t(2) << 20;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePage)
            return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = std::aligned_alloc(hugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p, std::align_val_t(alignof(T)));
        else
            std::free(p);
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace sonark
