/*
 * Chooses between two allocators by size: large requests are rounded up to whole 2 MB pages and
 * taken from aligned_alloc with a huge-page hint, the rest come from 64-byte-aligned operator new,
 * and huge_ tells the destructor which release matches.
 */
#include "LargeBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace lf {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLarge = size_t{256} << 10;
} // namespace

LargeBuffer::LargeBuffer(size_t bytes)
{
    if (bytes >= kLarge && bytes <= SIZE_MAX - kHugePage) {
        // aligned_alloc needs a size that is a multiple of the alignment: 300 KB rounds up to 2
        // MB, and 3 MB to 4 MB.
        size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        data_ = std::aligned_alloc(kHugePage, size);
        if (data_) {
            huge_ = true;
#ifdef MADV_HUGEPAGE
            madvise(data_, size, MADV_HUGEPAGE); // a hint: without it the buffer still works
#endif
            return;
        }
    }
    data_ = ::operator new(bytes, std::align_val_t{64});
}

LargeBuffer::~LargeBuffer()
{
    if (huge_)
        std::free(data_);
    else
        ::operator delete(data_, std::align_val_t{64});
}

} // namespace lf
