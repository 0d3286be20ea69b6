#pragma once
// How threads share out an image and write its rows in order.
#include "AntiAliasing.h"
#include "Image.h"
#include "LargeBuffer.h"
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace lf {

// The rows of an image computed by any number of threads and written in order. The image is
// cut into strips of columns, dealt out to the threads in turn (thread k takes strips k,
// k + threads, ...), so that a part of the scene that costs more falls to every thread alike.
// Each strip keeps its own ring of corner rows, holding the corners its pixels read: the
// few columns it shares with a neighbour are computed by both, alike. So a thread reads and
// writes only memory of its own while it samples and shades; threads meet only where pixel
// rows are handed to the writer, a few rows at a time: a cache line passed between two
// processors costs as much as shading a dozen pixels.
//
// Each thread goes through one sequence of row jobs for its strips: sampling a corner row, or
// computing a pixel row. Corner rows come ahead of the pixel rows that read them; where the
// shading is smooth, the even rows first and each odd row (between two sampled ones, taking
// what it can from them) three places after the row below it. A pixel row goes into a ring of
// rows that the whole image shares; a thread publishes how many rows of its strips are done,
// and whoever publishes writes every row that all threads have done and that is not yet
// written. Memory stays the same whatever the height.
class RowSchedule {
public:
    RowSchedule(const Tracer& tracer, const SrgbEncoder& encode, TgaWriter& writer, ProgressLine& line, int width,
                int height, int threads)
        : writer_(writer), line_(line), width_(width), height_(height), smooth_(tracer.Smooth())
    {
        int stripWidth = StripWidth(width, threads);
        int strips = (width + stripWidth - 1) / stripWidth;
        threads_ = ThreadsFor(width, threads);
        // Rows are handed over in batches of about 8,192 pixels, and the ring of pixel rows
        // holds several batches a thread and up to 512 KB, so that a thread seldom waits for
        // one that is behind. One thread writes each row as it is done.
        stride_ = (static_cast<size_t>(width) * 3 + 63) / 64 * 64;
        batch_ = threads_ > 1 ? std::clamp(8192 / width, 1, 8) : 1;
        int outRows = threads_ > 1 ? std::max(4 * batch_, static_cast<int>(std::min<size_t>((512 << 10) / stride_, 128)))
                                   : 1;
        outRows_ = std::min(outRows, height);
        // One buffer holds the ring of pixel rows, then the strips' rings of corners, each
        // thread's together, each ring in whole cache lines: one allocation, in huge pages
        // when it is large enough, in place of one a strip.
        int cornerRows = std::min(kLead + 4, height + 2);
        strips_.resize(static_cast<size_t>(strips));
        std::vector<size_t> offsets(strips_.size());
        size_t bytes = static_cast<size_t>(outRows_) * stride_;
        for (int t = 0; t < threads_; ++t)
            for (int s = t; s < strips; s += threads_) {
                Strip& strip = strips_[static_cast<size_t>(s)];
                strip.x0 = s * stripWidth;
                strip.x1 = std::min(strip.x0 + stripWidth, width);
                strip.a = PixelColors::FirstCornerRead(strip.x0);
                strip.b = PixelColors::EndCornerRead(strip.x1, width);
                offsets[static_cast<size_t>(s)] = bytes;
                bytes += (PixelColors::RingBytes(cornerRows, PixelColors::FirstCornerHeld(strip.a),
                                                 PixelColors::EndCornerHeld(strip.b, width)) + 63) / 64 * 64;
            }
        memory_ = std::make_unique<LargeBuffer>(bytes);
        out_ = static_cast<uint8_t*>(memory_->Data());
        for (size_t s = 0; s < strips_.size(); ++s) {
            Strip& strip = strips_[s];
            strip.corners = std::make_unique<PixelColors>(tracer, encode, width, height, cornerRows,
                                                          PixelColors::FirstCornerHeld(strip.a),
                                                          PixelColors::EndCornerHeld(strip.b, width), out_ + offsets[s]);
        }
        done_ = std::vector<Count>(static_cast<size_t>(threads_));
    }

    // The threads that have strips to compute, of threads offered for an image width pixels
    // wide: the threads a schedule made with these numbers takes.
    static int ThreadsFor(int width, int threads)
    {
        int stripWidth = StripWidth(width, threads);
        return std::clamp(threads, 1, (width + stripWidth - 1) / stripWidth);
    }
    int Threads() const { return threads_; }

    // The work of thread self (0 to Threads() - 1, each number given to one thread).
    void Work(int self)
    {
        int known = 0; // rows known to be written
        int rows = 0;  // pixel rows of this thread's strips that are done
        alignas(64) uint8_t part[kSpan * 3];
        try {
            for (int job = 0; job < kLead + 2 * height_; ++job) {
                if (failed_.load(std::memory_order_relaxed))
                    return;
                // The first kLead jobs are corner rows; then pixel rows alternate with the
                // corner rows that follow.
                if (job >= kLead && (job - kLead) % 2 == 0) {
                    int y = (job - kLead) / 2;
                    if (y >= height_)
                        continue;
                    if (!WaitForRoom(self, y, rows, &known))
                        return;
                    // Pixels are computed into a buffer that stays in this processor's cache
                    // and copied into the ring whole: the ring's lines were last read by the
                    // thread that wrote the file, and storing pixel by pixel into lines that
                    // are not at hand stalls at every store.
                    uint8_t* out = &out_[static_cast<size_t>(y % outRows_) * stride_];
                    for (size_t s = self; s < strips_.size(); s += threads_) {
                        const Strip& strip = strips_[s];
                        for (int x0 = strip.x0; x0 < strip.x1; x0 += kSpan) {
                            int x1 = std::min(x0 + kSpan, strip.x1);
                            strip.corners->Span(y, x0, x1, part);
                            std::memcpy(out + static_cast<size_t>(x0) * 3, part, static_cast<size_t>(x1 - x0) * 3);
                        }
                    }
                    rows = y + 1;
                    if (rows % batch_ == 0 || rows == height_)
                        known = Publish(self, rows);
                } else {
                    int y = CornerRowAt(job < kLead ? job : kLead + (job - kLead) / 2);
                    if (y < 0)
                        continue;
                    bool between = Between(y);
                    for (size_t s = self; s < strips_.size(); s += threads_) {
                        const Strip& strip = strips_[s];
                        if (between)
                            strip.corners->SampleCornersBetween(y, strip.a, strip.b);
                        else
                            strip.corners->SampleCorners(y, strip.a, strip.b);
                    }
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(writeMutex_);
            RecordFailure();
        }
    }

    // After every thread's work: the first failure, if any.
    void Finish()
    {
        WriteRows();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    // One thread takes the image as one strip. Several take at least four strips each, so
    // that costly parts are shared out; a strip is a whole number of kStep pixels (whole cache
    // lines of a pixel row, so that no line is written by two threads), at most a span, so
    // that the columns computed twice stay few.
    static int StripWidth(int width, int threads)
    {
        if (threads <= 1)
            return width;
        constexpr int kStep = 64;
        int quarter = (width + 4 * threads - 1) / (4 * threads);
        return std::clamp((quarter + kStep - 1) / kStep * kStep, kStep, kSpan);
    }

    struct Strip {
        int x0, x1; // its pixels' columns
        int a, b;   // the corners they read
        std::unique_ptr<PixelColors> corners;
    };

    // The corner row computed at a place of the sequence of corner rows: 0, 1, 2, ... or,
    // where the shading is smooth, the even rows first and each odd row (between two sampled
    // ones) three places after the row below it: 0, 2, 4, 1, 6, 3, 8, 5, ... A row beyond the
    // image is none (-1). Pixel row y reads corner rows placed at most y + 4, and a ring of
    // kLead + 4 rows holds every row that a pixel row not yet computed reads.
    int CornerRowAt(int index) const
    {
        int y = !smooth_ || index < 2 ? index * (smooth_ ? 2 : 1) : index % 2 == 0 ? index + 2 : index - 2;
        return y <= height_ ? y : -1;
    }
    bool Between(int y) const { return smooth_ && y % 2 == 1 && y + 1 <= height_; }

    // Makes the rows of this thread up to rows known, and writes the rows that all threads
    // have done unless this thread is the one behind: writing is left to those ahead, so that
    // it does not hold back the slowest further, while one that needs room writes itself (see
    // WaitForRoom). Returns the rows known written.
    int Publish(int self, int rows)
    {
        Count& done = done_[static_cast<size_t>(self)];
        done.rows.store(rows, std::memory_order_release);
        done.rows.notify_all();
        if (threads_ > 1 && rows < height_ && rows <= Slowest(self, nullptr))
            return written_.load(std::memory_order_acquire);
        return WriteRows();
    }

    // The fewest rows done by a thread other than self, and which thread that is.
    int Slowest(int self, int* which) const
    {
        int fewest = height_;
        for (int t = 0; t < threads_; ++t) {
            if (t == self)
                continue;
            int rows = done_[static_cast<size_t>(t)].rows.load(std::memory_order_acquire);
            if (rows < fewest) {
                fewest = rows;
                if (which)
                    *which = t;
            }
        }
        return fewest;
    }

    // Waits until pixel row y has its place in the ring: the row that held it is written.
    // This thread writes what the others have done, and otherwise waits for the one behind to
    // do more (a short spin, then asleep). false when a thread failed meanwhile.
    bool WaitForRoom(int self, int y, int rows, int* known)
    {
        int needed = y - outRows_ + 1;
        if (needed <= *known)
            return true;
        Count& done = done_[static_cast<size_t>(self)];
        done.rows.store(rows, std::memory_order_release);
        done.rows.notify_all();
        for (int spin = 0;; ++spin) {
            int behind = self;
            int seen = Slowest(self, &behind);
            *known = WriteRows();
            if (failed_.load(std::memory_order_acquire))
                return false;
            if (*known >= needed)
                return true;
            if (spin < 100) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            done_[static_cast<size_t>(behind)].rows.wait(seen, std::memory_order_acquire);
        }
    }

    // Writes the rows that every thread has done and that follow those written, in order. A
    // failed write is recorded before the writer is let go, so that no other thread writes to
    // the file it closed. Returns the rows written (0 after a failure).
    int WriteRows()
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (error_)
            return 0;
        int first = written_.load(std::memory_order_relaxed), end = height_;
        for (const Count& done : done_)
            end = std::min(end, done.rows.load(std::memory_order_acquire));
        if (end <= first)
            return first;
        try {
            for (int y = first; y < end; ++y) {
                writer_.WriteRow(&out_[static_cast<size_t>(y % outRows_) * stride_]);
                line_.Rows(y + 1, height_);
            }
        } catch (...) {
            RecordFailure();
            return 0;
        }
        written_.store(end, std::memory_order_release);
        return end;
    }

    // Keeps the first failure and wakes every waiting thread: a sleeper wakes when the rows
    // done of the thread it waits for change, and sees the failure before that change.
    // Called with writeMutex_ held, from a handler.
    void RecordFailure()
    {
        if (!error_)
            error_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        for (Count& done : done_) {
            done.rows.fetch_add(1, std::memory_order_release);
            done.rows.notify_all();
        }
    }

    static constexpr int kLead = 5; // places of corner rows before pixel row 0
    TgaWriter& writer_;
    ProgressLine& line_;
    const int width_, height_;
    const bool smooth_;
    int threads_ = 1;
    std::unique_ptr<LargeBuffer> memory_; // the rings
    std::vector<Strip> strips_;
    size_t stride_ = 0; // bytes from a pixel row to the next in the ring, whole cache lines
    int batch_ = 1;     // rows a thread does between handing them over
    int outRows_ = 1;
    uint8_t* out_ = nullptr; // the ring of pixel rows, uncleared: a row is computed whole before it is written
    // Each thread's rows done, and every other value that threads change while others read
    // it, in a cache line of its own: a line shared by two of them would travel between
    // processors at each change.
    struct alignas(64) Count {
        std::atomic<int> rows{0};
    };
    std::vector<Count> done_;
    alignas(64) std::atomic<int> written_{0};
    alignas(64) std::atomic<bool> failed_{false};
    alignas(64) std::mutex writeMutex_; // the writer, the progress line, error_
    std::exception_ptr error_;
};

} // namespace lf
