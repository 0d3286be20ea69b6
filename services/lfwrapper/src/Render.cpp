#include "Render.h"

#include "AntiAliasing.h"
#include "Image.h"
#include "Progress.h"
#include "RowSchedule.h"
#include "Tone.h"
#include "Tracer.h"
#include "WorkerPool.h"

#include "LfWrapper.h"

#include <algorithm>
#include <cstdio>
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
    if (width < 1 || height < 1 || width > LF_MAX_IMAGE_SIDE || height > LF_MAX_IMAGE_SIDE)
        throw Failure("the image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is outside 1 to " + std::to_string(LF_MAX_IMAGE_SIDE) + " pixels a side");
    const Pinhole& camera = std::get<Pinhole>(proxy.Get(cameraId, Kind::Camera).data);
    uint32_t imagerId = camera.imager ? camera.imager : proxy.OpenImager();
    if (!imagerId)
        throw Failure("no imager: make the camera inside an imager block");
    const TgaSaver& saver = std::get<TgaSaver>(proxy.Get(imagerId, Kind::Imager).data);

    ProgressLine line(progress, saver.file, width, height);
    try {
        RefuseMissingMaterials(proxy, saver.file);
        // The pool's threads start while the scene is prepared.
        const int asked = TestThreads();
        WorkerPool pool(
            RowSchedule::ThreadsFor(width, asked ? asked : std::min(RenderThreads(), ThreadsWorthIt(width, height))));
        Tracer tracer(proxy, camera, width, height);
        TgaWriter writer(saver.file, width, height);
        static const SrgbEncoder encode;
        RowSchedule schedule(tracer, encode, writer, line, width, height, pool.Threads());
        if (asked)
            std::fprintf(stderr, "LfWrapper: threads %d, with strips %d\n", pool.Threads(), schedule.Threads());
        pool.Run(schedule.Threads(), [&](int self) { schedule.Work(self); });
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
