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
#include <thread>
#include <vector>

namespace lf {

// The rows of an image computed by any number of threads and written in order. The image is
// cut into strips of columns, and each strip's rows into bands of a few dozen rows. Thread k
// takes the bands of strips k, k + threads, ... (dealt out in turn, so that a costly part of
// the scene falls to every thread alike), band by band; a thread that is done with a band of
// its own strips takes over bands of others' strips that are ready and that no thread has
// taken, so that a thread on a slower or busier processor does not hold the render back.
// Each strip keeps its own ring of corner rows, holding the corners its pixels read: the few
// columns it shares with a neighbour are computed by both, alike. A strip's bands are
// computed one after the other, whoever takes them, so its ring goes on from one band to
// the next. So a thread mostly reads and writes memory of its own while it samples and
// shades; threads meet where bands are taken and where rows are handed to the writer: a cache
// line passed between two processors costs as much as shading a dozen pixels.
//
// A strip's work is one sequence of row jobs: sampling a corner row, or computing a pixel
// row. Corner rows come ahead of the pixel rows that read them; where the shading is smooth,
// the even rows first and each odd row (between two sampled ones, taking what it can from
// them) three places after the row below it. A band is the jobs up to its last pixel row.
// Pixel rows go into a ring of rows that the whole image shares; whoever completes a band
// writes every row that all strips have done and that is not yet written. Memory stays the
// same whatever the height.
class RowSchedule {
public:
    RowSchedule(const Tracer& tracer, const SrgbEncoder& encode, TgaWriter& writer, ProgressLine& line, int width,
                int height, int threads)
        : writer_(writer), line_(line), height_(height), smooth_(tracer.Smooth())
    {
        int stripWidth = StripWidth(width, threads);
        count_ = (width + stripWidth - 1) / stripWidth;
        threads_ = ThreadsFor(width, threads);
        // One thread takes a row at a time and writes it. Several take bands of about 256 KB
        // of pixel rows (8 to 64 rows), and the ring of pixel rows holds three bands, so that
        // a thread may run a band ahead of the writer and another band ahead of that.
        stride_ = (static_cast<size_t>(width) * 3 + 63) / 64 * 64;
        bandRows_ = threads_ > 1 ? std::clamp(static_cast<int>((256 << 10) / stride_), 8, 64) : 1;
        bands_ = (height + bandRows_ - 1) / bandRows_;
        outRows_ = std::min(threads_ > 1 ? 3 * bandRows_ : 1, height);
        // One buffer holds the ring of pixel rows, then the strips' rings of corners, each
        // thread's together, each ring in whole cache lines: one allocation, in huge pages
        // when it is large enough, in place of one a strip.
        int cornerRows = std::min(kLead + 4, height + 2);
        strips_ = std::make_unique<Strip[]>(static_cast<size_t>(count_));
        std::vector<size_t> offsets(static_cast<size_t>(count_));
        size_t bytes = static_cast<size_t>(outRows_) * stride_;
        for (int t = 0; t < threads_; ++t)
            for (int s = t; s < count_; s += threads_) {
                Strip& strip = strips_[static_cast<size_t>(s)];
                strip.x0 = s * stripWidth;
                strip.x1 = std::min(strip.x0 + stripWidth, width);
                strip.a = PixelColors::FirstCornerRead(strip.x0);
                strip.b = PixelColors::EndCornerRead(strip.x1, width);
                offsets[static_cast<size_t>(s)] = bytes;
                bytes += (PixelColors::RingBytes(cornerRows, strip.a, strip.b, width) + 63) / 64 * 64;
            }
        memory_ = std::make_unique<LargeBuffer>(bytes);
        out_ = static_cast<uint8_t*>(memory_->Data());
        for (int s = 0; s < count_; ++s) {
            Strip& strip = strips_[static_cast<size_t>(s)];
            strip.corners = std::make_unique<PixelColors>(tracer, encode, width, height, cornerRows, strip.a, strip.b,
                                                          out_ + offsets[static_cast<size_t>(s)]);
        }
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
        alignas(64) uint8_t part[kSpan * 3];
        try {
            for (int band = 0; band < bands_; ++band) {
                for (int s = self; s < count_; s += threads_)
                    if (!TakeOwn(strips_[static_cast<size_t>(s)], band, part))
                        return;
                TakeOthers(self, band, part);
            }
            // The last bands of others' strips, as they become ready, until every band is taken.
            while (!failed_.load(std::memory_order_relaxed) && !AllTaken()) {
                if (TakeOthers(self, bands_, part))
                    continue;
                const Strip& behind = Behind();
                AwaitBand(behind, behind.done.load(std::memory_order_acquire));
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

    struct alignas(64) Strip {
        int x0 = 0, x1 = 0; // its pixels' columns
        int a = 0, b = 0;   // the corners they read
        std::unique_ptr<PixelColors> corners;
        // Bands taken by a thread, and bands done: the count a thread changes while others
        // read it each have a cache line of their own.
        alignas(64) std::atomic<int> claimed{0};
        alignas(64) std::atomic<int> done{0};
    };

    // Computes band of the thread's own strip, unless another thread took it: waits until
    // the strip's bands before it are done and the ring has room for its rows, taking over
    // ready bands of others meanwhile. false when a thread failed.
    bool TakeOwn(Strip& strip, int band, uint8_t* part)
    {
        for (int spin = 0;; ++spin) {
            if (failed_.load(std::memory_order_acquire))
                return false;
            if (strip.claimed.load(std::memory_order_relaxed) != band)
                return true; // taken over by another thread
            // What holds this band back: an earlier band of this strip in another thread's
            // hands, or rows not written because a strip is behind. The count waited on is
            // read before the band's readiness is checked, so that no change is slept through.
            int done = strip.done.load(std::memory_order_acquire);
            const Strip& holder = done < band ? strip : Behind();
            int seen = &holder == &strip ? done : holder.done.load(std::memory_order_acquire);
            if (done >= band && Room(band))
                break;
            // Meanwhile: take over what is ready, write what is done.
            if (TakeOthers(-1, band, part) || (!Room(band) && WriteRows()))
                continue;
            if (spin < 100) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                continue;
            }
            AwaitBand(holder, seen);
        }
        int expected = band;
        if (strip.claimed.compare_exchange_strong(expected, band + 1, std::memory_order_acq_rel))
            Compute(strip, band, part);
        return !failed_.load(std::memory_order_acquire);
    }

    // Takes over one band, of another thread's strip (all strips when self is -1), that is
    // ready (the strip's bands before it done) and untaken, of a band up to upTo, whose rows
    // have room in the ring. Returns whether it computed one.
    bool TakeOthers(int self, int upTo, uint8_t* part)
    {
        for (int k = 1; k <= count_; ++k) {
            int s = ((self < 0 ? 0 : self) + k) % count_;
            if (self >= 0 && s % threads_ == self)
                continue;
            Strip& strip = strips_[static_cast<size_t>(s)];
            int band = strip.claimed.load(std::memory_order_acquire);
            if (band > upTo || band >= bands_ || strip.done.load(std::memory_order_acquire) != band || !Room(band))
                continue;
            if (!strip.claimed.compare_exchange_strong(band, band + 1, std::memory_order_acq_rel))
                continue;
            Compute(strip, band, part);
            return true;
        }
        return false;
    }

    bool AllTaken() const
    {
        for (int s = 0; s < count_; ++s)
            if (strips_[static_cast<size_t>(s)].claimed.load(std::memory_order_acquire) < bands_)
                return false;
        return true;
    }

    // The strip with the fewest bands done.
    const Strip& Behind() const
    {
        int behind = 0, fewest = bands_ + 1;
        for (int s = 0; s < count_; ++s) {
            int done = strips_[static_cast<size_t>(s)].done.load(std::memory_order_acquire);
            if (done < fewest) {
                fewest = done;
                behind = s;
            }
        }
        return strips_[static_cast<size_t>(behind)];
    }

    // Waits until strip's bands done are no longer seen: asleep while a thread computes its
    // band, else (its band waits for room in the ring, and is soon taken) a yield.
    static void AwaitBand(const Strip& strip, int seen)
    {
        if (strip.claimed.load(std::memory_order_acquire) > seen)
            strip.done.wait(seen, std::memory_order_acquire);
        else
            std::this_thread::yield();
    }

    // Whether the rows of band have their places in the ring: the rows there before are written.
    bool Room(int band) const
    {
        int end = std::min((band + 1) * bandRows_, height_);
        return written_.load(std::memory_order_acquire) >= end - outRows_;
    }

    // The jobs of band of strip, then the band made known and the rows all strips have done
    // written. A failure is recorded, and stops every thread.
    void Compute(Strip& strip, int band, uint8_t* part)
    {
        try {
            int first = band == 0 ? 0 : kLead + 2 * band * bandRows_;
            int end = band + 1 == bands_ ? kLead + 2 * height_ : kLead + 2 * (band + 1) * bandRows_;
            for (int job = first; job < end; ++job) {
                if (failed_.load(std::memory_order_relaxed))
                    return;
                // The first kLead jobs are corner rows; then pixel rows alternate with the
                // corner rows that follow.
                if (job >= kLead && (job - kLead) % 2 == 0) {
                    int y = (job - kLead) / 2;
                    if (y >= height_)
                        continue;
                    // Pixels are computed into a buffer that stays in this processor's cache
                    // and copied into the ring whole: the ring's lines were last read by the
                    // thread that wrote the file, and storing pixel by pixel into lines that
                    // are not at hand stalls at every store.
                    uint8_t* out = &out_[static_cast<size_t>(y % outRows_) * stride_];
                    for (int x0 = strip.x0; x0 < strip.x1; x0 += kSpan) {
                        int x1 = std::min(x0 + kSpan, strip.x1);
                        strip.corners->Span(y, x0, x1, part);
                        std::memcpy(out + static_cast<size_t>(x0) * 3, part, static_cast<size_t>(x1 - x0) * 3);
                    }
                } else {
                    int y = CornerRowAt(job < kLead ? job : kLead + (job - kLead) / 2);
                    if (y < 0)
                        continue;
                    if (Between(y))
                        strip.corners->SampleCornersBetween(y, strip.a, strip.b);
                    else
                        strip.corners->SampleCorners(y, strip.a, strip.b);
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(writeMutex_);
            RecordFailure();
            return;
        }
        strip.done.store(band + 1, std::memory_order_release);
        strip.done.notify_all();
        WriteRows();
    }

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

    // Writes the rows that every strip has done and that follow those written, in order. A
    // failed write is recorded before the writer is let go, so that no other thread writes to
    // the file it closed. Returns whether it wrote any.
    bool WriteRows()
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        if (error_)
            return false;
        int first = written_.load(std::memory_order_relaxed), end = height_;
        for (int s = 0; s < count_; ++s)
            end = std::min(end, strips_[static_cast<size_t>(s)].done.load(std::memory_order_acquire) * bandRows_);
        if (end <= first)
            return false;
        try {
            for (int y = first; y < end; ++y) {
                writer_.WriteRow(&out_[static_cast<size_t>(y % outRows_) * stride_]);
                line_.Rows(y + 1, height_);
            }
        } catch (...) {
            RecordFailure();
            return false;
        }
        written_.store(end, std::memory_order_release);
        return true;
    }

    // Keeps the first failure and wakes every waiting thread: a sleeper wakes when the bands
    // done of the strip it waits for change, and sees the failure before that change. Called
    // with writeMutex_ held, from a handler.
    void RecordFailure()
    {
        if (!error_)
            error_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
        for (int s = 0; s < count_; ++s) {
            std::atomic<int>& done = strips_[static_cast<size_t>(s)].done;
            done.fetch_add(1, std::memory_order_release);
            done.notify_all();
        }
    }

    static constexpr int kLead = 5; // places of corner rows before pixel row 0
    TgaWriter& writer_;
    ProgressLine& line_;
    const int height_;
    const bool smooth_;
    int threads_ = 1;
    std::unique_ptr<LargeBuffer> memory_; // the rings
    std::unique_ptr<Strip[]> strips_;
    int count_ = 0;     // strips
    size_t stride_ = 0; // bytes from a pixel row to the next in the ring, whole cache lines
    int bandRows_ = 1;
    int bands_ = 0;
    int outRows_ = 1;
    uint8_t* out_ = nullptr; // the ring of pixel rows, uncleared: a row is computed whole before it is written
    alignas(64) std::atomic<int> written_{0};
    alignas(64) std::atomic<bool> failed_{false};
    alignas(64) std::mutex writeMutex_; // the writer, the progress line, error_
    std::exception_ptr error_;
};

} // namespace lf
