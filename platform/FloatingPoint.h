#pragma once
#include <cstdint>

namespace platform {

// Sets the floating-point environment from a word in x87 control-word layout: the x87 unit
// takes the word itself, and SSE (MXCSR) takes the same exception masks and rounding.
// Pending exception flags are cleared first.
void SetFPUControlWord(uint16_t word);
// Puts the floating-point environment back to the platform's defaults: every exception
// masked, rounding to nearest, 64-bit precision on x87; pending flags are cleared.
void SetDefaultFloatingPoint();
// The x87 control word as it reads back (bit 6 is reserved and reads as 1).
uint16_t GetX87ControlWord();
// The SSE control and status register; 0 where there is none.
uint32_t GetMXCSR();

} // namespace platform
