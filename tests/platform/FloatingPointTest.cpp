/*
 * Checks that platform::SetFPUControlWord carries one x87-style word into both the x87 control
 * word and the SSE MXCSR, and that the two words in use behave differently: one masks every
 * exception, the other lets division by zero and overflow trap. Each test keeps a
 * SavedFloatingPoint so the state is put back afterwards. The tests exist only on x86.
 */
#include "platform/FloatingPoint.h"

#include <cfenv>
#include <csignal>
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include "support/SavedFloatingPoint.h"

namespace {

// Both control words are put back after each test: fesetenv alone does not restore precision.
class FloatingPointTest : public ::testing::Test {
protected:
    SavedFloatingPoint saved_;
};

struct WordCase {
    uint16_t word;
    uint32_t mxcsrMasks; // bits 7-12
};

TEST_F(FloatingPointTest, WordReachesX87AndSse) {
    const WordCase cases[] = {
        {0x133F, 0x3Fu << 7}, // everything masked
        {0x1333, 0x33u << 7}, // division by zero and overflow trap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        volatile double third = 1.0;
        third = third / 3.0; // leaves an inexact flag pending
        platform::SetFPUControlWord(c.word);
        // Bit 6 is masked off before comparing, since the unit reports it set whatever word was
        // written.
        EXPECT_EQ(platform::GetX87ControlWord() & ~0x40, c.word);
        EXPECT_EQ(platform::GetX87ControlWord() & 0x300, 0x300) << "64-bit extended precision";
        const uint32_t csr = platform::GetMXCSR();
        // Shifted by 7, 0x33 sets bits 7, 8, 11 and 12 and leaves bits 9 and 10 clear; those are
        // the zero-divide and overflow masks, so exactly those two trap.
        EXPECT_EQ(csr & (0x3Fu << 7), c.mxcsrMasks);
        EXPECT_EQ(csr & (0x3u << 13), 0u) << "round to nearest";
        // The inexact flag raised above must be gone from MXCSR and from fetestexcept, so setting
        // the word also clears pending flags.
        EXPECT_EQ(csr & 0x3Fu, 0u) << "no pending SSE flags";
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        // Back to the all-masked word so the next case starts without traps.
        platform::SetFPUControlWord(0x133F);
    }
}

TEST_F(FloatingPointTest, DivisionByZeroTrapsUnder1333) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The trapping division runs in a child process so SIGFPE kills only the child; the threadsafe
    // style starts that child by running the test binary again.
    EXPECT_EXIT(
        {
            platform::SetFPUControlWord(0x1333);
            volatile double zero = 0.0;
            volatile double one = 1.0;
            volatile double r = one / zero;
            (void)r;
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    // The parent keeps the masked word, so the same division gives infinity, which exceeds the
    // largest finite double of about 1.8e308.
    platform::SetFPUControlWord(0x133F);
    volatile double zero = 0.0;
    volatile double r = 1.0 / zero; // masked: infinity, no trap
    EXPECT_TRUE(r > 1e308);
}

} // namespace
#endif
