// The working memory of one call as a standard container sees it: every
// allocation goes through AllocWorking (so the allocation-failure hook
// reaches it), and a failure throws std::bad_alloc for the call to catch.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "common/allocator.h"

namespace itdb {

template <typename T>
struct WorkingAllocator {
    using value_type = T;

    WorkingAllocator() = default;
    template <typename U>
    WorkingAllocator(const WorkingAllocator<U> &) {}

    T *allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        void *p = AllocWorking(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) { FreeWorking(p); }

    template <typename U>
    bool operator==(const WorkingAllocator<U> &) const {
        return true;
    }
};

using WorkingString = std::basic_string<char, std::char_traits<char>, WorkingAllocator<char>>;

}  // namespace itdb
