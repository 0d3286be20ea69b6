#pragma once
// How threads share out an image and write its rows in order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

namespace lf {

class LargeBuffer;
class ProgressLine;
class SrgbEncoder;
class TgaWriter;
class Tracer;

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
                int height, int threads);
    ~RowSchedule();

    // The threads that have strips to compute, of threads offered for an image width pixels
    // wide: the threads a schedule made with these numbers takes.
    static int ThreadsFor(int width, int threads);
    int Threads() const { return threads_; }

    // The work of thread self (0 to Threads() - 1, each number given to one thread).
    void Work(int self);
    // After every thread's work: the first failure, if any.
    void Finish();

private:
    struct Strip;

    // One thread takes the image as one strip. Several take at least four strips each, so
    // that costly parts are shared out; a strip is a whole number of kStep pixels (whole cache
    // lines of a pixel row, so that no line is written by two threads), at most a span, so
    // that the columns computed twice stay few.
    static int StripWidth(int width, int threads);

    // ---- Taking bands ----
    // Computes band of the thread's own strip, unless another thread took it: waits until
    // the strip's bands before it are done and the ring has room for its rows, taking over
    // ready bands of others meanwhile. false when a thread failed.
    bool TakeOwn(Strip& strip, int band, uint8_t* part);
    // Takes over one band, of another thread's strip (all strips when self is -1), that is
    // ready (the strip's bands before it done) and untaken, of a band up to upTo, whose rows
    // have room in the ring. Returns whether it computed one.
    bool TakeOthers(int self, int upTo, uint8_t* part);
    bool AllTaken() const;
    // The strip with the fewest bands done.
    const Strip& Behind() const;
    // Waits until strip's bands done are no longer seen: asleep while a thread computes its
    // band, else (its band waits for room in the ring, and is soon taken) a yield.
    static void AwaitBand(const Strip& strip, int seen);
    // Whether the rows of band have their places in the ring: the rows there before are written.
    bool Room(int band) const;

    // ---- Computing a band ----
    // The jobs of band of strip, then the band made known and the rows all strips have done
    // written. A failure is recorded, and stops every thread.
    void Compute(Strip& strip, int band, uint8_t* part);
    // Pixel row y of strip, into the ring of pixel rows.
    void ComputePixelRow(Strip& strip, int y, uint8_t* part);
    // The corner row at a place of the sequence of corner rows (see CornerRowAt), into the
    // strip's ring of corners.
    void SampleCornerRow(Strip& strip, int place);
    // The corner row computed at a place of the sequence of corner rows: 0, 1, 2, ... or,
    // where the shading is smooth, the even rows first and each odd row (between two sampled
    // ones) three places after the row below it: 0, 2, 4, 1, 6, 3, 8, 5, ... A row beyond the
    // image is none (-1). Pixel row y reads corner rows placed at most y + 4, and a ring of
    // kLead + 4 rows holds every row that a pixel row not yet computed reads.
    int CornerRowAt(int index) const;
    bool Between(int y) const { return smooth_ && y % 2 == 1 && y + 1 <= height_; }

    // ---- Writing ----
    // Writes the rows that every strip has done and that follow those written, in order. A
    // failed write is recorded before the writer is let go, so that no other thread writes to
    // the file it closed. Returns whether it wrote any.
    bool WriteRows();
    // Keeps the first failure and wakes every waiting thread: a sleeper wakes when the bands
    // done of the strip it waits for change, and sees the failure before that change. Called
    // with writeMutex_ held, from a handler.
    void RecordFailure();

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
