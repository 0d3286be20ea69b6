/*
 * Prints one progress line for a render: the constructor writes the header, Rows adds the share
 * done in tens at most once per kStepInterval, and Done or Failed ends the line and clears out_,
 * after which every call prints nothing.
 */
#include "Progress.h"

#include "Common.h"

namespace lf {

namespace {
constexpr std::chrono::milliseconds kStepInterval(100);
}

ProgressLine::ProgressLine(FILE* out, const std::string& file, int width, int height)
    : out_(out), start_(std::chrono::steady_clock::now()), last_(start_)
{
    if (out_) {
        std::fprintf(out_, "Rendering %dx%d to %s:", width, height, Quote(file).c_str());
        std::fflush(out_);
    }
}

void ProgressLine::Rows(int done, int total)
{
    if (!out_ || total <= 0)
        return;
    // Widened to long long so done * 100 cannot overflow int; e.g. 37 of 200 rows gives 18, shown
    // as 10, after which next_ becomes 20.
    int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    // 100 is left to Done, which prints it only once a step has been shown.
    if (percent < next_ || percent >= 100)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < kStepInterval)
        return;
    last_ = now;
    std::fprintf(out_, " %d%%", percent / 10 * 10);
    std::fflush(out_);
    next_ = percent / 10 * 10 + 10;
    stepped_ = true;
}

void ProgressLine::Done()
{
    if (!out_)
        return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    const char* steps = stepped_ ? " 100%," : "";
    if (ms < 1000)
        std::fprintf(out_, "%s done in %.1f ms\n", steps, ms);
    else
        std::fprintf(out_, "%s done in %.2f s\n", steps, ms / 1000);
    std::fflush(out_);
    out_ = nullptr;
}

void ProgressLine::Failed(const std::string& reason)
{
    if (out_) {
        std::fprintf(out_, " failed: %s\n", reason.c_str());
        std::fflush(out_);
    }
    out_ = nullptr;
}

} // namespace lf
