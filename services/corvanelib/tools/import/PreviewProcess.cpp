/*
 * Renders material previews in a separate worker process and talks to it over two pipes. Start
 * spawns the program with --preview-worker, puts the pipe ends on descriptors 3 and 4 and waits
 * for "ready". In the worker, ServePreviews loads the material service and the renderer, then
 * reads pairs of zero-terminated paths (material, PNG) and answers each pair with one line, "ok"
 * or "error <text>". Render sends one pair and waits for its line. Stop closes both pipes and
 * reaps the worker, and a dead worker is stopped so that a later Start can begin again.
 */
#include "PreviewProcess.h"

#include "CorvaneLibEntries.h"
#include "PreviewRenderer.h"
#include "SafeWrite.h"
#include "ServiceLoader.h"
#include "TgaReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace corvane_import {

namespace {

// The descriptors as the worker sees them. kMaxRequest caps how much unterminated input either
// reader buffers before it gives up.
constexpr int kRequests = 3, kAnswers = 4;
constexpr size_t kMaxRequest = 64 << 10;

using Service = corvanelib::Entries;
using corvane_preview::Renderer;

// Renders a material file on the preview sphere and writes the picture as PNG.
bool RenderPreview(Renderer& renderer, Service& service, int size, const fs::path& material, const fs::path& png,
                   std::string& error)
{
    // The renderer writes a TGA beside the PNG, and that TGA is then read back and turned into the
    // PNG.
    fs::path tga = png;
    tga.replace_extension(".tga");
    CvnLibrary library = service.OpenLibrary(fs::absolute(material).c_str());
    if (!library) {
        error = "the material service did not open the written file";
        return false;
    }
    LfHandle proxy = renderer.CreateLocalSceneProxy();
    LfIdent ident = 0;
    bool rendered = false;
    if (proxy) {
        // The lambda records the ident as it hands it over, so after a failure the message can
        // tell a material the renderer refused (ident 0) from a render that failed.
        LfIdent camera = lfwrapper::BuildPreviewScene(
            renderer, proxy, tga.c_str(), [&] { return ident = service.GetRenderIdent(library, proxy); }, true);
        // Only a return value of 1 from LSP_Render counts as rendered; the picture is square, size
        // pixels on each side.
        rendered = ident && renderer.LSP_Render(proxy, camera, size, size) == 1;
        renderer.DestroyLocalSceneProxy(proxy);
    }
    service.CloseLibrary(library);
    shared::TgaImage image;
    if (!rendered || !shared::ReadTgaFile(tga.string(), image, error)) {
        error = ident ? "the renderer failed" : "the renderer did not take the material";
        return false;
    }
    std::error_code ec;
    fs::remove(tga, ec);
    // QImage uses this buffer without copying it, so pixels has to outlive out; both end with this
    // function.
    const std::vector<uint32_t> pixels = image.Argb();
    QImage out(reinterpret_cast<const uchar*>(pixels.data()), image.width, image.height, image.width * 4,
               QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 80 is zlib's fast end: a quarter larger than the default, three times faster.
    if (!out.save(&buffer, "PNG", 80)) {
        error = "the PNG could not be made";
        return false;
    }
    // Complete and checked before it counts as written; the import flushes its staged files
    // to the disk together before it moves them into place.
    return shared::WriteInsideFolder(png.parent_path().string(), png.filename().string(),
                                     std::string_view(bytes.constData(), std::size_t(bytes.size())), error, false);
}

bool WriteAll(int fd, const std::string& bytes)
{
    // Writes again after partial writes and after EINTR. With SIGPIPE ignored, a write to a closed
    // pipe returns an error here instead of killing the process.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One line of an answer: its end of line and any control character made a blank.
std::string OneLineOf(std::string text)
{
    // The answers are line-based, so "bad\nfile" becomes "bad file"; bytes from 0x80 up are kept
    // as they are.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}

// Reads up to a zero byte from fd (buffered); false at the end of the input.
bool ReadField(int fd, std::string& buffered, std::string& field)
{
    // Whatever follows the zero stays in buffered for the next call. More than kMaxRequest bytes
    // without a zero, or the end of input, gives false, which ends the serving loop.
    for (;;) {
        size_t end = buffered.find('\0');
        if (end != std::string::npos) {
            field = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return true;
        }
        if (buffered.size() > kMaxRequest)
            return false;
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffered.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

int ServePreviews(const PreviewSettings& settings)
{
    Service service;
    Renderer renderer;
    try {
        service = service_loader::Load<Service>(settings.service.string());
        renderer = service_loader::Load<Renderer>(settings.renderer.string());
    } catch (const service_loader::LoadError& e) {
        // A load failure sends a single error line, which Start hands back as its error text.
        WriteAll(kAnswers, "error " + OneLineOf(e.what()) + "\n");
        return 1;
    }
    if (!WriteAll(kAnswers, "ready\n"))
        return 1;
    std::string buffered, material, png;
    // The end of input, even between the two fields of a pair, ends the worker with 0.
    while (ReadField(kRequests, buffered, material) && ReadField(kRequests, buffered, png)) {
        std::string error;
        bool ok = RenderPreview(renderer, service, settings.size, material, png, error);
        if (!WriteAll(kAnswers, ok ? "ok\n" : "error " + OneLineOf(error) + "\n"))
            return 1;
    }
    return 0;
}

PreviewProcess::~PreviewProcess()
{
    Stop();
}

void PreviewProcess::Stop()
{
    // The request pipe has to be closed before waitpid: otherwise the worker stays blocked in its
    // read and the wait never returns.
    if (requests_ >= 0)
        ::close(requests_); // the worker ends at the end of its input
    if (answers_ >= 0)
        ::close(answers_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Resetting the descriptors makes a second Stop harmless. Clearing buffered_ keeps an answer
    // left unread from an old worker away from the next one.
    requests_ = answers_ = pid_ = -1;
    buffered_.clear();
}

bool PreviewProcess::Start(const fs::path& program, const PreviewSettings& settings, std::string& error)
{
    Stop();
    // A worker that ends early must not end this process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps these ends out of the worker; the dup2 copies onto descriptors 3 and 4
    // do not carry that flag, so only those two pipe ends reach it.
    int toWorker[2], fromWorker[2];
    if (::pipe2(toWorker, O_CLOEXEC) != 0)
        return error = std::string("cannot start a preview process (") + std::strerror(errno) + ")", false;
    if (::pipe2(fromWorker, O_CLOEXEC) != 0) {
        ::close(toWorker[0]);
        ::close(toWorker[1]);
        return error = std::string("cannot start a preview process (") + std::strerror(errno) + ")", false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toWorker[0], kRequests);
    posix_spawn_file_actions_adddup2(&actions, fromWorker[1], kAnswers);
    // Standard input and output go to /dev/null, while standard error is inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string size = std::to_string(settings.size);
    std::vector<std::string> args = {program.string(), "--preview-worker", "--size",     size,
                                     "--service",      settings.service.string(), "--renderer", settings.renderer.string()};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failure = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toWorker[0]);
    ::close(fromWorker[1]);
    requests_ = toWorker[1];
    answers_ = fromWorker[0];
    // pid_ is still -1 at this point, so Stop closes the pipes and waits for nothing.
    if (failure != 0) {
        Stop();
        return error = "cannot start a preview process (" + std::string(std::strerror(failure)) + ")", false;
    }
    pid_ = pid;
    std::string line;
    // A first line "error <text>" passes its text on as the error; any other line, or no line at
    // all, counts as an early exit.
    if (!ReadLine(line) || line != "ready") {
        error = line.rfind("error ", 0) == 0 ? line.substr(6) : "the preview process ended before it was ready";
        Stop();
        return false;
    }
    return true;
}

// Works like ReadField but splits at a newline and reads the worker's answers; leftover bytes stay
// in buffered_.
bool PreviewProcess::ReadLine(std::string& line)
{
    for (;;) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        if (buffered_.size() > kMaxRequest)
            return false;
        char chunk[4096];
        ssize_t n = ::read(answers_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

bool PreviewProcess::Render(const fs::path& material, const fs::path& png, std::string& error)
{
    // The request format ServePreviews reads: the material path, then the PNG path, each ending
    // with a zero byte.
    std::string request = material.string() + '\0' + png.string() + '\0';
    std::string line;
    if (pid_ <= 0 || !WriteAll(requests_, request) || !ReadLine(line)) {
        error = "the preview process ended while it rendered it";
        Stop(); // the next preview starts a new one
        return false;
    }
    if (line == "ok")
        return true;
    // The "error " prefix is cut off; any other line that is not "ok" is passed on whole as the
    // error.
    error = line.rfind("error ", 0) == 0 ? line.substr(6) : line;
    return false;
}

} // namespace corvane_import
