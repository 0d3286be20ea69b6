// Large arrays in memory the system may back with huge pages. Fresh memory costs a fault on
// each page first touched, and where faults are dear (notably in virtual machines) that
// costs more than the work done on a big folder's arrays; one huge page takes the place of
// five hundred small ones.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace corvane {

// Arrays of at least this many bytes are mapped on their own.
inline constexpr std::size_t kLargeArray = 256u << 10;

// Memory of at least `bytes`, aligned to a huge page and marked for huge pages; nullptr
// when the system refuses.
void* MapLarge(std::size_t bytes);
void UnmapLarge(void* memory, std::size_t bytes);

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) < kLargeArray) return std::allocator<T>().allocate(n);
        if (void* memory = MapLarge(n * sizeof(T))) return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* memory, std::size_t n) {
        if (n * sizeof(T) < kLargeArray) std::allocator<T>().deallocate(memory, n);
        else UnmapLarge(memory, n * sizeof(T));
    }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace corvane
