/*
 * Holds the process's ServiceState as a static made on first use, and resolves file names against
 * the root, which is copied out under the mutex before the path work.
 */
#include "ServiceState.h"

#include "Library.h"

#include <filesystem>

namespace corvane {

ServiceState& State() {
    static ServiceState state;
    return state;
}

std::string ResolveAgainstRoot(const std::string& name) {
    if (!name.empty() && name[0] == '/') return AbsolutePath(name);
    std::string root;
    {
        std::lock_guard lock(State().mutex);
        root = State().root;
    }
    return AbsolutePath(root.empty() ? name : (std::filesystem::path(root) / name).string());
}

} // namespace corvane
