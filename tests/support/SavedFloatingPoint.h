#pragma once
// Puts both floating-point control words (x87 and SSE) back as they were when it was made:
// loading the renderer service masks every exception and unloading it arms traps.

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

class SavedFloatingPoint {
public:
#if defined(__x86_64__) || defined(__i386__)
    SavedFloatingPoint() {
        _FPU_GETCW(x87_);
        csr_ = _mm_getcsr();
    }
    ~SavedFloatingPoint() {
        _FPU_SETCW(x87_);
        _mm_setcsr(csr_);
    }
    SavedFloatingPoint(const SavedFloatingPoint&) = delete;
    SavedFloatingPoint& operator=(const SavedFloatingPoint&) = delete;

private:
    fpu_control_t x87_{};
    unsigned csr_{};
#endif
};
