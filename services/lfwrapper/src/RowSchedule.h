#pragma once
// The order in which threads compute an image's rows and write them.
#include "AntiAliasing.h"
#include "Image.h"
#include "LargeBuffer.h"
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace lf {

// The rows of an image, computed by any number of threads without a barrier, and written in
// order. The work is one sequence of row jobs: sampling a corner row, or computing a pixel
// row. A job is cut in pieces, one a thread, each a run of whole spans of kSpan pixels (the
// spans alone decide the bytes; the pieces only share the work out, long enough against the
// cost of handing work over between processors). Every thread goes through the jobs in order;
// in each it takes its own piece, then any piece no thread has taken yet, and before
// computing a piece it waits until what it reads is done. A piece waits only for pieces of
// earlier jobs, and a thread leaves a job only when all its pieces are taken, so the earliest
// piece not done is always being computed by the thread that took it: no deadlock. A thread
// keeps to the same columns row after row, so that most of what it reads it wrote itself and
// still has in its cache; one that is ahead takes over the pieces of one that is behind.
// Corner rows run a few rows ahead of the pixel rows that read them, so that a thread seldom
// waits. The thread that completes a pixel row writes every complete row not yet written, in
// order. Corners live in a ring of cornerRows rows and pixel rows in a ring of as many rows,
// so memory stays the same whatever the height.
class RowSchedule {
public:
    // pieces: the pieces of each row job (at most its spans).
    RowSchedule(PixelColors& pixels, TgaWriter& writer, ProgressLine& line, int width, int height, bool smooth,
                int cornerRows, int lookahead, int pieces)
        : pixels_(pixels), writer_(writer), line_(line), width_(width), height_(height), smooth_(smooth),
          rows_(cornerRows), cornerSpans_((width + kSpan) / kSpan), pixelSpans_((width + kSpan - 1) / kSpan),
          pieces_(std::clamp(pieces, 1, pixelSpans_)), lead_(kLead + lookahead),
          taken_(static_cast<size_t>(lead_ + 2 * height) * static_cast<size_t>(pieces_)),
          cornerDone_(static_cast<size_t>(cornerRows)), pixelDone_(static_cast<size_t>(cornerRows)),
          outMemory_(static_cast<size_t>(cornerRows) * width * 3), out_(static_cast<uint8_t*>(outMemory_.Data()))
    {
    }

    // The number of rows of corners a ring needs for a lookahead: every task that a corner
    // row's task waits for (the pixel rows reading the row its place held before) must come
    // earlier in the sequence.
    static int MinimumRows(int lookahead) { return kLead + lookahead + 4; }

    // The work of thread self (0, 1, ...: each number given to one thread).
    void Work(int self)
    {
        for (int job = 0; job < Jobs(); ++job)
            for (int k = 0; k < pieces_; ++k) {
                if (failed_.load(std::memory_order_relaxed))
                    return;
                int piece = (self + k) % pieces_;
                if (!taken_[static_cast<size_t>(job) * pieces_ + piece].exchange(true, std::memory_order_relaxed))
                    Task(job, piece);
            }
    }

    // After every thread's work: the first failure, if any.
    void Finish()
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    // Pixel row y reads corner rows placed at most y + 4 in their sequence, and places 0 to
    // height + 2 hold every corner row.
    int Jobs() const { return lead_ + 2 * height_; }

    void Task(int job, int piece)
    {
        try {
            // The first lead_ jobs are corner rows; then pixel rows alternate with the
            // corner rows that follow.
            if (job < lead_)
                CornerTask(job, piece);
            else if ((job - lead_) % 2 == 0)
                PixelTask((job - lead_) / 2, piece);
            else
                CornerTask(lead_ + (job - lead_) / 2, piece);
        } catch (...) {
            std::lock_guard<std::mutex> lock(writeMutex_);
            RecordFailure();
        }
    }

    // The corner row computed at a place of the sequence of corner rows: 0, 1, 2, ... or,
    // where the shading is smooth, the even rows first and each odd row (between two sampled
    // ones, taking what it can from them) three places after the row below it: 0, 2, 4, 1,
    // 6, 3, 8, 5, ... A row beyond the image is none (-1).
    int CornerRowAt(int index) const
    {
        int y = !smooth_ || index < 2 ? index * (smooth_ ? 2 : 1) : index % 2 == 0 ? index + 2 : index - 2;
        return y <= height_ ? y : -1;
    }
    bool Between(int y) const { return smooth_ && y % 2 == 1 && y + 1 <= height_; }

    bool CornerRowDone(int y) const
    {
        return cornerDone_[static_cast<size_t>(y % rows_)].pieces.load(std::memory_order_acquire) >=
               (y / rows_ + 1) * pieces_;
    }
    bool PixelRowDone(int y) const
    {
        return pixelDone_[static_cast<size_t>(y % rows_)].pieces.load(std::memory_order_acquire) >=
               (y / rows_ + 1) * pieces_;
    }
    bool Written(int rows) const { return written_.load(std::memory_order_acquire) >= rows; }

    // The spans that piece takes of a row of spans spans: first to end - 1 (never none, as
    // there are no more pieces than spans).
    void PieceSpans(int spans, int piece, int* first, int* end) const
    {
        *first = piece * spans / pieces_;
        *end = (piece + 1) * spans / pieces_;
    }

    void CornerTask(int index, int piece)
    {
        int y = CornerRowAt(index);
        if (y < 0)
            return;
        // The row's place in the ring held row y - rows_, which the pixel rows up to
        // y - rows_ + 1 read.
        if (!WaitWritten(y - rows_ + 2))
            return;
        bool between = Between(y);
        if (between && (!WaitCornerRow(y - 1) || !WaitCornerRow(y + 1)))
            return;
        int first, end;
        PieceSpans(cornerSpans_, piece, &first, &end);
        for (int span = first; span < end; ++span) {
            int x0 = span * kSpan, x1 = std::min(x0 + kSpan, width_ + 1);
            if (between)
                pixels_.SampleCornersBetween(y, x0, x1);
            else
                pixels_.SampleCorners(y, x0, x1);
        }
        std::atomic<int>& done = cornerDone_[static_cast<size_t>(y % rows_)].pieces;
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == (y / rows_ + 1) * pieces_)
            done.notify_all();
    }

    void PixelTask(int y, int piece)
    {
        if (y >= height_)
            return;
        for (int c = std::max(y - 1, 0); c <= std::min(y + 2, height_); ++c)
            if (!WaitCornerRow(c))
                return;
        if (!WaitWritten(y - rows_ + 1))
            return;
        int first, end;
        PieceSpans(pixelSpans_, piece, &first, &end);
        for (int span = first; span < end; ++span) {
            int x0 = span * kSpan, x1 = std::min(x0 + kSpan, width_);
            pixels_.Span(y, x0, x1, &out_[(static_cast<size_t>(y % rows_) * width_ + x0) * 3]);
        }
        std::atomic<int>& done = pixelDone_[static_cast<size_t>(y % rows_)].pieces;
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == (y / rows_ + 1) * pieces_)
            WriteRows();
    }

    // Writes the complete rows that follow those written, in order. A failed write is recorded
    // before the writer is let go, so that no other thread writes to the file it closed.
    void WriteRows()
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        int first = written_.load(std::memory_order_relaxed), y = first;
        try {
            for (; y < height_ && PixelRowDone(y) && !error_; ++y) {
                writer_.WriteRow(&out_[static_cast<size_t>(y % rows_) * width_ * 3]);
                written_.store(y + 1, std::memory_order_release);
                line_.Rows(y + 1, height_);
            }
        } catch (...) {
            RecordFailure();
            return;
        }
        if (y > first)
            written_.notify_all();
    }

    // Keeps the first failure and wakes every waiting thread: a sleeper wakes when the value
    // it sleeps on changes, and nothing reads these counts once a task has failed. Called
    // with writeMutex_ held, from a handler.
    void RecordFailure()
    {
        if (!error_)
            error_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        for (Count& done : cornerDone_) {
            done.pieces.fetch_add(1, std::memory_order_release);
            done.pieces.notify_all();
        }
        written_.fetch_add(1, std::memory_order_release);
        written_.notify_all();
    }

    // Waits until ready() holds, which only a change of value can bring about: a short
    // spin, then asleep until value changes (a corner row's count changes and wakes its
    // sleepers when the row is complete, the count of rows written at every write). false
    // when a task failed meanwhile.
    template <typename Ready>
    bool Wait(const std::atomic<int>& value, Ready ready)
    {
        for (int spin = 0;; ++spin) {
            if (failed_.load(std::memory_order_acquire))
                return false;
            int seen = value.load(std::memory_order_acquire);
            if (ready())
                return true;
            if (spin < 100) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            value.wait(seen, std::memory_order_acquire);
        }
    }
    bool WaitCornerRow(int y)
    {
        return Wait(cornerDone_[static_cast<size_t>(y % rows_)].pieces, [&] { return CornerRowDone(y); });
    }
    bool WaitWritten(int rows)
    {
        return Wait(written_, [&] { return Written(rows); });
    }

    PixelColors& pixels_;
    TgaWriter& writer_;
    ProgressLine& line_;
    const int width_, height_;
    const bool smooth_;
    const int rows_; // rows of each ring
    const int cornerSpans_, pixelSpans_;
    const int pieces_;
    static constexpr int kLead = 5; // places of corner rows before pixel row 0 without lookahead
    const int lead_;                // corner rows computed before the first pixel row
    std::vector<std::atomic<bool>> taken_; // each job's pieces, taken by a thread
    // Pieces completed in each place of the rings, over all the rows it held. Every count, and
    // every other value that threads change while others read it, has a cache line of its
    // own: a line shared by two of them would travel between processors at each change.
    struct alignas(64) Count {
        std::atomic<int> pieces{0};
    };
    std::vector<Count> cornerDone_, pixelDone_;
    LargeBuffer outMemory_;
    uint8_t* out_; // the ring of pixel rows, uncleared: a row is computed whole before it is written
    alignas(64) std::atomic<int> written_{0};
    alignas(64) std::atomic<bool> failed_{false};
    alignas(64) std::mutex writeMutex_; // the writer, the progress line, error_
    std::exception_ptr error_;
};

} // namespace lf
