/*
 * Renders material previews on a worker thread and hands each result back to a Qt context through
 * a queued call. Request stores the newest job in a single slot, so a job not yet taken is
 * replaced. Run waits on the condition variable, takes the slot, renders through the static Render
 * and posts the result. Render loads or reuses the renderer module and turns the material into
 * renderer arguments. It then builds the preview scene with the material made inside it, renders
 * to a TGA file in the scratch folder and reads that file back into a QImage.
 */
#include "PreviewWorker.h"

#include "LfPreviewScene.h"
#include "ProgramFolder.h"
#include "RenderArguments.h"
#include "RendererBridge.h"
#include "ServiceLoader.h"
#include "TgaReader.h"

#include <QDir>
#include <QMetaObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace corvane {

namespace {

// The renderer service's file where the program keeps it.
std::string BundledRenderer() {
    // ProgramFolder ends in a separator, so the module name is appended directly; an empty folder
    // gives an empty path, which the HeldRenderer constructor skips.
    const std::string folder = ProgramFolder();
    return folder.empty() ? std::string() : folder + kRendererModule;
}

// The renderer held for one render: the one the process has loaded, else the program's own,
// loaded for the render and let go after it.
class HeldRenderer {
public:
    // RTLD_NOLOAD only returns a handle when the renderer is already in the process, raising its
    // reference count, so dlclose in the destructor balances either branch. While this object
    // lives, MakeRendererMaterial, which only looks for a loaded renderer, finds it.
    HeldRenderer() : module_(dlopen(kRendererModule, RTLD_NOW | RTLD_NOLOAD)) {
        if (!module_) {
            const std::string path = BundledRenderer();
            if (!path.empty()) module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    ~HeldRenderer() {
        if (module_) dlclose(module_);
    }
    HeldRenderer(const HeldRenderer&) = delete;
    HeldRenderer& operator=(const HeldRenderer&) = delete;
    void* Module() const { return module_; }

private:
    void* module_;
};

// mkdtemp replaces the X's in place and creates the folder; on failure the empty string marks that
// there is none.
std::string MakeScratchFolder() {
    std::string pattern = QDir::tempPath().toStdString() + "/corvane-details-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

// thread_ is the last member declared, so Run starts only after context_, deliver_, the mutex and
// scratch_ are set up.
PreviewWorker::PreviewWorker(QObject* context, Deliver deliver)
    : context_(context), deliver_(std::move(deliver)), scratch_(MakeScratchFolder()),
      thread_([this] { Run(); }) {}

PreviewWorker::~PreviewWorker() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock so Run's wait predicate cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    // The thread is joined before the folder is removed; rmdir only removes an empty folder, which
    // holds because each render removes its image.
    thread_.join();
    if (!scratch_.empty()) rmdir(scratch_.c_str());
}

void PreviewWorker::Request(PreviewJob job) {
    {
        std::lock_guard lock(mutex_);
        // Overwriting the one slot is what makes the latest request win.
        next_ = std::move(job);
    }
    wake_.notify_one();
}

void PreviewWorker::Run() {
    for (;;) {
        PreviewJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || next_.has_value(); });
            // stop_ is checked first, so a job still waiting at shutdown is dropped.
            if (stop_) return;
            job = std::move(*next_);
            next_.reset();
        }
        PreviewResult result;
        if (scratch_.empty()) {
            result.serial = job.serial;
            result.error = QStringLiteral("no folder for the renderer's image could be made in %1")
                               .arg(QDir::tempPath());
        } else {
            result = Render(job, scratch_);
        }
        // The lambda carries its own copies of deliver_ and the result, so the queued call does
        // not touch the worker; it runs on context_'s thread.
        QMetaObject::invokeMethod(
            context_, [deliver = deliver_, result = std::move(result)]() mutable { deliver(std::move(result)); },
            Qt::QueuedConnection);
    }
}

PreviewResult PreviewWorker::Render(const PreviewJob& job, const std::string& scratch) {
    const auto start = std::chrono::steady_clock::now();
    PreviewResult result;
    // The serial is set before any early return, so every error result still matches its request.
    result.serial = job.serial;
    HeldRenderer held;
    if (!held.Module()) {
        result.error = QStringLiteral("No preview: the renderer service %1 cannot be loaded.")
                           .arg(QString::fromStdString(BundledRenderer()));
        return result;
    }
    lfwrapper::Entries lf;
    try {
        lf = service_loader::Resolve<lfwrapper::Entries>(held.Module(), kRendererModule);
    } catch (const std::exception& e) {
        result.error = QString::fromStdString(e.what());
        return result;
    }
    std::vector<RendererArgument> arguments;
    std::string error;
    std::vector<std::string> notes;
    if (!RendererArguments(job.library, arguments, error, notes)) {
        result.error = QStringLiteral("No preview: %1").arg(QString::fromStdString(error));
        return result;
    }
    const std::string image = scratch + "/preview.tga";
    const LfHandle proxy = lf.CreateLocalSceneProxy();
    if (!proxy) {
        result.error = QStringLiteral("No preview: the renderer made no scene.");
        return result;
    }
    // material is written inside the callback that BuildPreviewScene runs. It stays 0 if the
    // callback never runs or the renderer refuses the material, and error then holds
    // MakeRendererMaterial's reason.
    LfIdent material = 0;
    const LfIdent camera = lfwrapper::BuildPreviewScene(
        lf, proxy, image.c_str(),
        [&] { return material = MakeRendererMaterial(proxy, job.library.material.renderKind, arguments, error); },
        true);
    // LSP_Render is called only when the material exists, and only a return of 1 counts as
    // rendered.
    const bool rendered = material != 0 && lf.LSP_Render(proxy, camera, job.size, job.size) == 1;
    lf.DestroyLocalSceneProxy(proxy);
    shared::TgaImage tga;
    // An empty error here means the material was made but the render itself did not return 1.
    if (!rendered) {
        result.error = QStringLiteral("No preview: %1")
                           .arg(error.empty() ? QStringLiteral("the renderer refused the scene")
                                              : QString::fromStdString(error));
    } else if (!shared::ReadTgaFile(image, tga, error)) {
        result.error = QStringLiteral("No preview: %1").arg(QString::fromStdString(error));
    } else {
        QImage out(tga.width, tga.height, QImage::Format_ARGB32);
        const std::vector<uint32_t> argb = tga.Argb();
        // The pixels are copied row by row through scanLine, so the copy follows QImage's own row
        // layout.
        for (int y = 0; y < tga.height; ++y)
            std::copy_n(argb.data() + static_cast<std::size_t>(y) * tga.width, tga.width,
                        reinterpret_cast<uint32_t*>(out.scanLine(y)));
        result.image = std::move(out);
    }
    // The image is removed whatever happened, keeping the scratch folder empty for the next render
    // and for rmdir.
    std::remove(image.c_str());
    // The time covers loading, arguments, scene building, rendering and reading the image back.
    result.renderMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace corvane
