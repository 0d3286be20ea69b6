#pragma once
// Memory for a large working buffer, left uncleared: its pages are first touched where the
// work writes them, by whichever thread does, rather than all at once before the work starts.
// A buffer of 256 KB or more is asked for in huge pages: the first touch of a page costs a
// fault, and faults are dear on virtual machines (tens of microseconds each, against a few
// hundred for clearing a 2 MB page).
#include <cstddef>

namespace lf {

class LargeBuffer {
public:
    // A std::bad_alloc when the memory cannot be had.
    explicit LargeBuffer(size_t bytes);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // The buffer: aligned to a cache line (64 bytes), its content unspecified until written.
    void* Data() const { return data_; }

private:
    void* data_ = nullptr;
    bool huge_ = false; // from aligned_alloc, else from the aligned operator new
};

} // namespace lf
