#include "FakeLfWrapperSupport.h"

#include <filesystem>
#include <sstream>

#include "lf/LfWrapperLoader.h"

namespace fs = std::filesystem;

namespace fakelf {

void Install(const std::string& source, const std::string& folder) {
    fs::create_directories(folder);
    const fs::path target = fs::path(folder) / "LfWrapper.dll";
    const fs::path temporary = fs::path(folder) / ".LfWrapper.dll.new";
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, target);
}

void Uninstall(const std::string& folder) { fs::remove(fs::path(folder) / "LfWrapper.dll"); }

std::vector<std::string> Calls() {
    using CallsEntry = const char* (*)();
    auto entry = reinterpret_cast<CallsEntry>(
        platform::GetModuleEntry(LfWrapperHandle, "FakeLfWrapper_Calls"));
    std::vector<std::string> calls;
    if (!entry) return calls;
    std::istringstream lines(entry());
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

void ClearCalls() {
    using ClearEntry = void (*)();
    auto entry = reinterpret_cast<ClearEntry>(
        platform::GetModuleEntry(LfWrapperHandle, "FakeLfWrapper_Clear"));
    if (entry) entry();
}

} // namespace fakelf
