#include "Render.h"

#include "AntiAliasing.h"
#include "Image.h"
#include "Progress.h"
#include "RowSchedule.h"
#include "Tone.h"
#include "Tracer.h"
#include "WorkerPool.h"

#include <algorithm>
#include <new>

namespace lf {

namespace {

// Pixels a thread must have for it to pay for its start and for the waits of rows on one
// another (about two milliseconds of work): the 200x200 preview, slower on two threads than on
// one, is rendered on the calling thread alone.
constexpr int64_t kPixelsPerThread = 65536;

int ThreadsWorthIt(int width, int height)
{
    return static_cast<int>(std::clamp<int64_t>(int64_t{width} * height / kPixelsPerThread, 1, 1024));
}

// An object added inside a material block that named no material would render with the
// default material in place of the one meant: such a scene is refused as a whole.
void RefuseMissingMaterials(const Proxy& proxy, const std::string& file)
{
    for (const Instance& inst : proxy.Instances()) {
        if (!inst.materialMissing)
            continue;
        std::string named = inst.material ? "names " + std::to_string(inst.material) + ", which is not a material"
                                          : "names no material";
        throw Failure("the material does not exist (a material block " + named + "); nothing was rendered and " +
                      Quote(file) + " is left as it was");
    }
}

} // namespace

void RenderImage(const Proxy& proxy, uint32_t cameraId, int width, int height, FILE* progress)
{
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        throw Failure("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is outside 1 to " + std::to_string(kMaxImageSide) + " pixels a side");
    const Pinhole& camera = std::get<Pinhole>(proxy.Get(cameraId, Kind::Camera).data);
    uint32_t imagerId = camera.imager ? camera.imager : proxy.OpenImager();
    if (!imagerId)
        throw Failure("no imager: make the camera inside an imager block");
    const TgaSaver& saver = std::get<TgaSaver>(proxy.Get(imagerId, Kind::Imager).data);

    ProgressLine line(progress, saver.file, width, height);
    try {
        RefuseMissingMaterials(proxy, saver.file);
        Tracer tracer(proxy, camera, width, height);
        TgaWriter writer(saver.file, width, height);
        static const SrgbEncoder encode;
        // With several threads, corner rows run ahead of the pixel rows that read them (at
        // least two tasks a thread, at most kAheadBytes of corners or 16 rows), and the rings
        // hold as many rows more and two a thread besides, within kRingBytes: a thread that
        // the system sets aside for a while holds up the others only after they ran through
        // that slack. One thread needs neither. A ring of more rows than the image has corner
        // rows would never be filled. Memory stays the rings', whatever the height.
        constexpr size_t kAheadBytes = size_t{512} << 10, kRingBytes = size_t{4} << 20;
        int threads = std::min(RenderThreads(), ThreadsWorthIt(width, height));
        // A row is shared out in as many pieces as there are threads.
        int pieces = std::min(threads, (width + kSpan - 1) / kSpan);
        size_t rowBytes = (static_cast<size_t>(width) + 1) * sizeof(Corner);
        int lookahead = 0, cornerRows = RowSchedule::MinimumRows(0);
        if (threads > 1) {
            int fewest = (2 * threads + pieces - 1) / pieces;
            lookahead = std::max(fewest, static_cast<int>(std::min<size_t>(kAheadBytes / rowBytes, 16)));
            int needed = RowSchedule::MinimumRows(lookahead);
            size_t fit = kRingBytes / rowBytes;
            int slack = fit > static_cast<size_t>(needed)
                            ? static_cast<int>(std::min<size_t>(std::max(2 * threads, lookahead), fit - needed))
                            : 0;
            cornerRows = needed + slack;
        }
        cornerRows = std::min(cornerRows, height + 2);
        PixelColors pixels(tracer, encode, width, height, cornerRows);
        RowSchedule schedule(pixels, writer, line, width, height, tracer.Smooth(), cornerRows, lookahead,
                              pieces);
        WorkerPool pool(threads);
        pool.Run(pool.Threads(), [&](int self) { schedule.Work(self); });
        schedule.Finish();
        writer.Commit();
    } catch (const Failure& e) {
        line.Failed(e.what());
        throw;
    } catch (const std::bad_alloc&) {
        line.Failed("not enough memory");
        throw;
    } catch (...) {
        line.Failed("an unexpected error");
        throw;
    }
    line.Done();
}

} // namespace lf
