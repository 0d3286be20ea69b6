// The entries of the service as a whole and of the renderer material classes (components).
#include "CorvaneLib.h"

#include "EntrySupport.h"
#include "Library.h"
#include "RenderClasses.h"
#include "ServiceState.h"

#include <filesystem>
#include <string>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The text that GetAPIProperty gives for CVN_PROPERTY_SERVICE_VERSION.
constexpr const char* kServiceVersion = "CorvaneLib 1.0";

} // namespace

extern "C" {


// ---- Service ------------------------------------------------------------------------------

CVN_API int32_t CorvaneLibrarySetApplicationHandle(uintptr_t applicationWindow) {
    return Guard("SetApplicationHandle", 0, [&] {
        std::lock_guard lock(State().mutex);
        // The handle is stored as a plain integer under the lock and is not checked.
        State().applicationWindow = applicationWindow;
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetCorvanePath(const char* serviceFolder) {
    constexpr const char* entry = "SetCorvanePath";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, serviceFolder, "the folder")) return 0;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path give false instead of
        // throwing.
        const bool exists = fs::is_directory(serviceFolder, ec);
        {
            std::lock_guard lock(State().mutex);
            // The path is stored even when it is not a folder, so GetAPIProperty reports it either
            // way; only the return value and the report tell the caller.
            State().servicePath = serviceFolder;
        }
        if (!exists) Report(entry, std::string("no such folder: ") + serviceFolder);
        return exists ? 1 : 0;
    });
}

CVN_API int32_t CorvaneLibraryGetAPIProperty(int32_t which, char* buffer, int32_t size) {
    constexpr const char* entry = "GetAPIProperty";
    return Guard(entry, 1, [&] {
        // Returns 1 when there is nowhere to write, 0 when the text was copied, and 2 for an
        // unknown property.
        if (!buffer || size <= 0) return 1;
        std::string text;
        switch (which) {
        case CVN_PROPERTY_API_VERSION: text = std::to_string(CVN_API_VERSION); break;
        case CVN_PROPERTY_SERVICE_VERSION: text = kServiceVersion; break;
        case CVN_PROPERTY_SERVICE_FOLDER: {
            // Only the folder is shared state and needs the lock; the other texts are constants.
            std::lock_guard lock(State().mutex);
            text = State().servicePath;
            break;
        }
        case CVN_PROPERTY_FORMAT_VERSION: text = std::to_string(kFormatVersion); break;
        case CVN_PROPERTY_MATERIAL_EXTENSION: text = std::string(kMaterialExtension); break;
        default:
            // The buffer is emptied so that the caller does not read text left over from an
            // earlier call.
            CopyText("", buffer, size);
            Report(entry, "no API property " + std::to_string(which));
            return 2;
        }
        CopyText(text, buffer, size);
        return 0;
    });
}

// ---- Components -----------------------------------------------------------------------------

CVN_API int32_t CorvaneLibraryRegistLfClassComponent(const char* className, const char* kind) {
    constexpr const char* entry = "RegistLfClassComponent";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, className, "the class name") || !NonNull(entry, kind, "the kind"))
            return 0;
        // The kind must be exactly "material"; the comparison is case sensitive.
        if (std::string(kind) != "material") {
            Report(entry, std::string("only \"material\" classes can be registered, not \"") +
                              kind + "\"");
            return 0;
        }
        std::string error;
        if (!RenderClasses::Instance().Register(className, error)) {
            Report(entry, error);
            return 0;
        }
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRegistEstablishedLibraryComponent(const char* name,
                                                                const char* fileName) {
    constexpr const char* entry = "RegistEstablishedLibraryComponent";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, name, "the name") || !NonNull(entry, fileName, "the file name"))
            return 0;
        // An empty name, or one that IsSingleLine rejects, is refused.
        if (!*name || !IsSingleLine(name)) {
            Report(entry, "a component name is one line of text, not empty");
            return 0;
        }
        // A relative file name is taken from the root as it stands now, and the map keeps the
        // resolved path, so a later SelectRoot does not change it.
        const std::string path = ResolveAgainstRoot(fileName);
        Material material;
        std::string error;
        // The file is loaded only to check that it reads as a material; the material is discarded
        // and only the path is kept.
        if (!LoadMaterialFile(path, material, error)) {
            Report(entry, error);
            return 0;
        }
        std::lock_guard lock(State().mutex);
        // Registering a name again replaces its earlier file.
        State().established[name] = path;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRegistParameterPin(const char* className, const char* parameter,
                                                 const char* typeTag) {
    constexpr const char* entry = "RegistParameterPin";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, className, "the class name") ||
            !NonNull(entry, parameter, "the argument name") || !NonNull(entry, typeTag, "the type tag"))
            return 0;
        std::string error;
        if (!RenderClasses::Instance().AddPin(className, parameter, typeTag, error)) {
            Report(entry, error);
            return 0;
        }
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySelectRoot(const char* folder) {
    constexpr const char* entry = "SelectRoot";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, folder, "the folder")) return 0;
        std::error_code ec;
        // An empty folder is accepted and clears the root, after which ResolveAgainstRoot passes
        // names to AbsolutePath with no root.
        if (*folder && !fs::is_directory(folder, ec)) {
            Report(entry, std::string("no such folder: ") + folder);
            return 0;
        }
        std::lock_guard lock(State().mutex);
        State().root = *folder ? AbsolutePath(folder) : std::string();
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetRoot(char* buffer, int32_t size) {
    constexpr const char* entry = "GetRoot";
    return Guard(entry, 1, [&] {
        // A null buffer is reported; a size of zero or less returns 1 without a report.
        if (!NonNull(entry, buffer, "the buffer") || size <= 0) return 1;
        std::lock_guard lock(State().mutex);
        CopyText(State().root, buffer, size);
        return 0;
    });
}

CVN_API int32_t CorvaneLibraryAddParameterToLfClassComponent(const char* className,
                                                             const char* parameter,
                                                             const char* typeTag,
                                                             const char* defaultValue) {
    constexpr const char* entry = "AddParameterToLfClassComponent";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, className, "the class name") ||
            !NonNull(entry, parameter, "the argument name") ||
            !NonNull(entry, typeTag, "the type tag"))
            return 0;
        std::string error;
        if (!RenderClasses::Instance().AddArgument(className, parameter, typeTag,
                                                   defaultValue ? defaultValue : "", error)) {
            Report(entry, error);
            return 0;
        }
        return 1;
    });
}

} // extern "C"
