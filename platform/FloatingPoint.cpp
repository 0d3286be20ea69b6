#include "platform/FloatingPoint.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#define TAVREL_X86 1
#endif

namespace platform {

#if TAVREL_X86
void SetFPUControlWord(uint16_t word) {
    std::feclearexcept(FE_ALL_EXCEPT);
    fpu_control_t cw = word;
    _FPU_SETCW(cw);
    // Double arithmetic runs on SSE, which fldcw never touches: give MXCSR the same six
    // masks (bits 7-12, same order as the x87 word's bits 0-5) and rounding (bits 13-14),
    // and clear its sticky flags (bits 0-5).
    uint32_t csr = _mm_getcsr();
    csr &= ~((0x3Fu << 7) | (0x3u << 13) | 0x3Fu);
    csr |= (uint32_t(word) & 0x3Fu) << 7;
    csr |= ((uint32_t(word) >> 10) & 0x3u) << 13;
    _mm_setcsr(csr);
}

void SetDefaultFloatingPoint() { SetFPUControlWord(_FPU_DEFAULT); }

uint16_t GetX87ControlWord() {
    fpu_control_t cw;
    _FPU_GETCW(cw);
    return static_cast<uint16_t>(cw);
}

uint32_t GetMXCSR() { return _mm_getcsr(); }
#else
void SetFPUControlWord(uint16_t word) {
    std::feclearexcept(FE_ALL_EXCEPT);
    static const struct { uint16_t bit; int except; } masks[] = {
        {0x01, FE_INVALID}, {0x04, FE_DIVBYZERO}, {0x08, FE_OVERFLOW},
        {0x10, FE_UNDERFLOW}, {0x20, FE_INEXACT}};
    for (auto m : masks) {
        if (word & m.bit) fedisableexcept(m.except);
        else feenableexcept(m.except);
    }
    static const int rounding[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    std::fesetround(rounding[(word >> 10) & 3]);
}
void SetDefaultFloatingPoint() {
    std::feclearexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
}
uint16_t GetX87ControlWord() { return 0; }
uint32_t GetMXCSR() { return 0; }
#endif

} // namespace platform
