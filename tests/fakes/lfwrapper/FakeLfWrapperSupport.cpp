/*
 * Places the fake renderer module under the file name that the loader looks for, and reads the
 * fake's record through the module the binding holds in LfWrapperHandle. Calls and ClearCalls look
 * up the fake's two extra entries by name on every use, and they do nothing, or give an empty
 * list, when an entry is not found. The expected-record helpers give the lines of a fresh load,
 * numbered from the counter's first value of 1.
 */
#include "FakeLfWrapperSupport.h"

#include <filesystem>
#include <sstream>

#include "lf/LfWrapperLoader.h"

namespace fs = std::filesystem;

namespace fakelf {

// The folder is created first so the copy cannot fail on a missing folder. The rename replaces
// only the directory entry, so a module already mapped from the target keeps its old file. These
// overloads throw a filesystem_error on failure.
void Install(const std::string& source, const std::string& folder) {
    fs::create_directories(folder);
    const fs::path target = fs::path(folder) / "LfWrapper.dll";
    const fs::path temporary = fs::path(folder) / ".LfWrapper.dll.new";
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, target);
}

// A missing file makes remove return false without throwing, while other errors throw.
void Uninstall(const std::string& folder) { fs::remove(fs::path(folder) / "LfWrapper.dll"); }

std::vector<std::string> Calls() {
    using CallsEntry = const char* (*)();
    auto entry = reinterpret_cast<CallsEntry>(
        platform::GetModuleEntry(LfWrapperHandle, "FakeLfWrapper_Calls"));
    std::vector<std::string> calls;
    if (!entry) return calls;
    // The text is copied into the stream at once, before another call into the fake can rebuild
    // it. Because every line ends in a newline, getline yields no empty last element.
    std::istringstream lines(entry());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

void ClearCalls() {
    using ClearEntry = void (*)();
    auto entry = reinterpret_cast<ClearEntry>(
        platform::GetModuleEntry(LfWrapperHandle, "FakeLfWrapper_Clear"));
    // The handle counter is not reset, so after clearing, the preview helpers' numbers no longer
    // match.
    if (entry) entry();
}

// The proxy is 1, the argument list 2 and the light 3. The vectors appear in the shortest double
// form that the fake records.
std::vector<std::string> PreviewSceneLightCalls() {
    return {
        "CreateLocalSceneProxy() = 1",
        "CreateArgList() = 2",
        "AL_Add_String(2, \"position\")",
        "AL_Add_Vector3(2, [4, -3.5, 4.5])",
        "AL_Add_String(2, \"color\")",
        "AL_Add_Vector3(2, [100, 100, 100])",
        "LSP_NewLight(1, \"point\", 2) = 3",
        "DestroyArgList(2)",
        "LSP_LightOn(1, 3)",
    };
}

// The numbering continues at 4, straight after the light's 3, so these lines match only if no
// other call in between made a handle in the fake.
std::vector<std::string> PreviewSceneCallsAfterMaterial(uint32_t material, const std::string& imageFile, int width,
                                                        int height) {
    return {
        "LSP_MaterialBegin(1, " + std::to_string(material) + ")",
        "CreateArgList() = 4",
        "AL_Add_String(4, \"radius\")",
        "AL_Add_Float(4, 2)",
        "LSP_NewObject(1, \"sphere\", 4) = 5",
        "DestroyArgList(4)",
        "CreateArgList() = 6",
        "AL_Add_String(6, \"surfaces\")",
        "AL_Add_Int(6, 5)",
        "AL_Add_String(6, \"tolerance\")",
        "AL_Add_Float(6, 0.02)",
        "AL_Add_Float(6, 0.1)",
        "AL_Add_Float(6, 0.2)",
        "AL_Add_String(6, \"curvature\")",
        "AL_Add_Float(6, 0.02)",
        "LSP_NewObject(1, \"surface-engine\", 6) = 7",
        "DestroyArgList(6)",
        "LSP_AddObject(1, 7)",
        "LSP_MaterialEnd(1)",
        "CreateArgList() = 8",
        "AL_Add_String(8, \"file\")",
        "AL_Add_String(8, \"" + imageFile + "\")",
        "LSP_NewImager(1, \"tga-saver\", 8) = 9",
        "DestroyArgList(8)",
        "LSP_ImagerBegin(1, 9)",
        "CreateArgList() = 10",
        "AL_Add_String(10, \"eye\")",
        "AL_Add_Vector3(10, [4, 0, 3])",
        "AL_Add_String(10, \"aim\")",
        "AL_Add_Vector3(10, [0, 0, 0])",
        "LSP_NewCamera(1, \"pinhole\", 10) = 11",
        "DestroyArgList(10)",
        "LSP_ImagerEnd(1)",
        "LSP_Render(1, 11, " + std::to_string(width) + ", " + std::to_string(height) + ")",
        "DestroyLocalSceneProxy(1)",
    };
}

} // namespace fakelf
