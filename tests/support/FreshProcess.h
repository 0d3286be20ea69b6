#pragma once
// Checks of what happens once a process: they run in a fresh start of this test program (a
// death test of the "threadsafe" style, which starts the program again and runs only the
// current test), so a once-per-process flag starts unset there whatever this process has run
// before, under --gtest_repeat and in any order. The checks are GoogleTest assertions; their
// failures are gathered in that run and reported here with their places.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fresh_process {

// Runs the checks, writes their failures to standard error and ends the process: status 0
// when none failed.
template <class Checks>
[[noreturn]] void RunChecks(Checks& checks)
{
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter gather(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                         &failures);
        checks();
    }
    for (int i = 0; i < failures.size(); ++i) {
        const testing::TestPartResult& failure = failures.GetTestPartResult(i);
        std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "(unknown)",
                     failure.line_number(), failure.message());
    }
    std::fflush(stderr);
    std::_Exit(failures.size() == 0 ? 0 : 1);
}

} // namespace fresh_process

template <class Checks>
void ExpectInAFreshProcess(Checks checks)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fresh_process::RunChecks(checks), testing::ExitedWithCode(0), "")
        << "the checks failed in the fresh process, as above";
    GTEST_FLAG_SET(death_test_style, style);
}
