#pragma once
// The console line of a render.
#include <chrono>
#include <cstdio>
#include <string>

namespace lf {

// One line on out (none when out is null): "Rendering WxH to "file":" at the start; the
// share done in steps of ten once the render has taken a tenth of a second, so that a
// quick render shows no steps; then "done in <time>" or "failed: <reason>". A log file
// gets one line too, not a carriage-return animation.
class ProgressLine {
public:
    ProgressLine(FILE* out, const std::string& file, int width, int height);
    // done of total rows are finished.
    void Rows(int done, int total);
    void Done();
    // The reason, in the words the user reads on the console.
    void Failed(const std::string& reason);

private:
    FILE* out_;
    std::chrono::steady_clock::time_point start_, last_;
    int next_ = 10;       // the next step to show
    bool stepped_ = false; // a step has been shown
};

} // namespace lf
