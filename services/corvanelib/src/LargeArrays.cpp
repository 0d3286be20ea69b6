/*
 * Maps anonymous memory aligned to a 2 MiB boundary and advises the kernel to back it with huge
 * pages. UnmapLarge must be given the same byte count, which it rounds the same way.
 */
#include "LargeArrays.h"

#include <cstdint>
#include <sys/mman.h>

namespace corvane {

namespace {
// 2 MiB.
constexpr std::size_t kHugePage = 2u << 20;

// Rounds up to a whole number of huge pages, e.g. 3 MiB becomes 4 MiB.
std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

void* MapLarge(std::size_t bytes) {
    // Refuses zero and anything over 1 TiB, which also keeps size + kHugePage from overflowing.
    if (bytes == 0 || bytes > (std::size_t(1) << 40)) return nullptr;
    const std::size_t size = Rounded(bytes);
    // Mapped a huge page larger, then trimmed to an aligned start.
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    // Unmaps the slack before and after the aligned range. For example, with base 0.5 MiB past a
    // boundary, 1.5 MiB goes at the head and 0.5 MiB at the tail.
    if (aligned > base) munmap(mapped, aligned - base);
    const uintptr_t end = base + size + kHugePage;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
    // Only advice; a refusal leaves ordinary pages and is ignored.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void UnmapLarge(void* memory, std::size_t bytes) {
    if (memory) munmap(memory, Rounded(bytes));
}

} // namespace corvane
