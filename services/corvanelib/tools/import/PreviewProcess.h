// Previews rendered in processes of their own: the renderer service takes one thread at a
// time, so corvane-import renders as many previews at once as it starts processes, each
// loading both services. A process is corvane-import itself with --preview-worker; it reads
// requests on descriptor 3 and answers on descriptor 4, and its standard output, where the
// renderer prints its progress, goes nowhere.
#pragma once

#include "LibraryImport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace corvane_import {

struct PreviewSettings {
    std::filesystem::path service, renderer;
    int size = 128;
};

// The worker's side: loads the services, says whether it could, then renders each request.
// Returns the process's exit status.
int ServePreviews(const PreviewSettings& settings);

// The importer's side: one worker process, started by Start.
class PreviewProcess {
public:
    PreviewProcess() = default;
    ~PreviewProcess();
    PreviewProcess(const PreviewProcess&) = delete;
    PreviewProcess& operator=(const PreviewProcess&) = delete;

    // Starts the program at `program` as a worker and waits until it has loaded the
    // services; on failure false and what the worker said.
    bool Start(const std::filesystem::path& program, const PreviewSettings& settings, std::string& error);
    // Renders one preview in the worker (see PreviewRenderer).
    bool Render(const std::filesystem::path& material, const std::filesystem::path& png, std::string& error);
    // Whether the worker has ended (or never started): Start makes a new one.
    bool Ended() const { return pid_ <= 0; }

private:
    bool ReadLine(std::string& line);
    void Stop();

    int pid_ = -1, requests_ = -1, answers_ = -1;
    std::string buffered_;
};

} // namespace corvane_import
