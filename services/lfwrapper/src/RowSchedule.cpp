#include "RowSchedule.h"

#include "AntiAliasing.h"
#include "Image.h"
#include "LargeBuffer.h"
#include "Progress.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace lf {

struct alignas(64) RowSchedule::Strip {
    int x0 = 0, x1 = 0; // its pixels' columns
    int a = 0, b = 0;   // the corners they read
    std::unique_ptr<PixelColors> corners;
    // Bands taken by a thread, and bands done: the count a thread changes while others
    // read it each have a cache line of their own.
    alignas(64) std::atomic<int> claimed{0};
    alignas(64) std::atomic<int> done{0};
};

RowSchedule::RowSchedule(const Tracer& tracer, const SrgbEncoder& encode, TgaWriter& writer, ProgressLine& line,
                         int width, int height, int threads)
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

RowSchedule::~RowSchedule() = default;

int RowSchedule::ThreadsFor(int width, int threads)
{
    int stripWidth = StripWidth(width, threads);
    return std::clamp(threads, 1, (width + stripWidth - 1) / stripWidth);
}

int RowSchedule::StripWidth(int width, int threads)
{
    if (threads <= 1)
        return width;
    constexpr int kStep = 64;
    int quarter = (width + 4 * threads - 1) / (4 * threads);
    return std::clamp((quarter + kStep - 1) / kStep * kStep, kStep, kSpan);
}

void RowSchedule::Work(int self)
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

void RowSchedule::Finish()
{
    WriteRows();
    if (error_)
        std::rethrow_exception(error_);
}

// ---- Taking bands ----

bool RowSchedule::TakeOwn(Strip& strip, int band, uint8_t* part)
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

bool RowSchedule::TakeOthers(int self, int upTo, uint8_t* part)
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

bool RowSchedule::AllTaken() const
{
    for (int s = 0; s < count_; ++s)
        if (strips_[static_cast<size_t>(s)].claimed.load(std::memory_order_acquire) < bands_)
            return false;
    return true;
}

const RowSchedule::Strip& RowSchedule::Behind() const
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

void RowSchedule::AwaitBand(const Strip& strip, int seen)
{
    if (strip.claimed.load(std::memory_order_acquire) > seen)
        strip.done.wait(seen, std::memory_order_acquire);
    else
        std::this_thread::yield();
}

bool RowSchedule::Room(int band) const
{
    int end = std::min((band + 1) * bandRows_, height_);
    return written_.load(std::memory_order_acquire) >= end - outRows_;
}

// ---- Computing a band ----

void RowSchedule::Compute(Strip& strip, int band, uint8_t* part)
{
    try {
        int first = band == 0 ? 0 : kLead + 2 * band * bandRows_;
        int end = band + 1 == bands_ ? kLead + 2 * height_ : kLead + 2 * (band + 1) * bandRows_;
        for (int job = first; job < end; ++job) {
            if (failed_.load(std::memory_order_relaxed))
                return;
            // The first kLead jobs are corner rows; then pixel rows alternate with the
            // corner rows that follow.
            if (job >= kLead && (job - kLead) % 2 == 0)
                ComputePixelRow(strip, (job - kLead) / 2, part);
            else
                SampleCornerRow(strip, job < kLead ? job : kLead + (job - kLead) / 2);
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

void RowSchedule::ComputePixelRow(Strip& strip, int y, uint8_t* part)
{
    if (y >= height_)
        return;
    // Pixels are computed into a buffer that stays in this processor's cache and copied into
    // the ring whole: the ring's lines were last read by the thread that wrote the file, and
    // storing pixel by pixel into lines that are not at hand stalls at every store.
    uint8_t* out = &out_[static_cast<size_t>(y % outRows_) * stride_];
    for (int x0 = strip.x0; x0 < strip.x1; x0 += kSpan) {
        int x1 = std::min(x0 + kSpan, strip.x1);
        strip.corners->Span(y, x0, x1, part);
        std::memcpy(out + static_cast<size_t>(x0) * 3, part, static_cast<size_t>(x1 - x0) * 3);
    }
}

void RowSchedule::SampleCornerRow(Strip& strip, int place)
{
    int y = CornerRowAt(place);
    if (y < 0)
        return;
    if (Between(y))
        strip.corners->SampleCornersBetween(y, strip.a, strip.b);
    else
        strip.corners->SampleCorners(y, strip.a, strip.b);
}

int RowSchedule::CornerRowAt(int index) const
{
    int y = !smooth_ || index < 2 ? index * (smooth_ ? 2 : 1) : index % 2 == 0 ? index + 2 : index - 2;
    return y <= height_ ? y : -1;
}

// ---- Writing ----

bool RowSchedule::WriteRows()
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

void RowSchedule::RecordFailure()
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

} // namespace lf
