// The library entries: open material files behind handles.
#include "CorvaneLib.h"

#include "NewMaterial.h"
#include "OpenLibraries.h"
#include "PythonExport.h"
#include "RenderArguments.h"
#include "RenderClasses.h"
#include "SafeWrite.h"
#include "ServiceState.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace corvane;
namespace fs = std::filesystem;

extern "C" {

// ---- Libraries ------------------------------------------------------------------------------

CVN_API CvnLibrary CorvaneLibraryOpenLibrary(const char* fileName) {
    // Each message below is reported under this entry name.
    constexpr const char* entry = "OpenLibrary";
    return Guard(entry, CvnLibrary(0), [&]() -> CvnLibrary {
        if (!NonNull(entry, fileName, "the file name")) return 0;
        std::string name = fileName;
        {
            // The lock covers only the lookup in established. A name found there is swapped for
            // its mapped name before the path is resolved, so the file is read without holding the
            // lock.
            std::lock_guard lock(State().mutex);
            const auto it = State().established.find(name);
            if (it != State().established.end()) name = it->second;
        }
        auto library = std::make_unique<Library>();
        library->path = ResolveAgainstRoot(name);
        std::string error;
        // loadedText is kept so that a later save changes only the values and keeps the file's
        // other bytes.
        if (!LoadMaterialFile(library->path, library->material, error, &library->loadedText)) {
            Report(entry, error);
            return 0;
        }
        // A handle of 0 means no library, which is also the failure result of every
        // handle-returning entry here.
        const CvnLibrary handle = Libraries().Add(std::move(library));
        if (handle == 0) Report(entry, "too many libraries are open");
        return handle;
    });
}

CVN_API int32_t CorvaneLibraryCloseLibrary(CvnLibrary library) {
    constexpr const char* entry = "CloseLibrary";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        // Ownership is checked before anything is closed; a failed check returns 0 and leaves the
        // handle open.
        if (!IsOwnedByCaller(entry, library, lib)) return 0;
        CloseTree(library);
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetLibraryIDName(CvnLibrary library, const char* idName) {
    constexpr const char* entry = "SetLibraryIDName";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, idName, "the name")) return 0;
        // Refuses an empty name or one spanning lines; the new name lives only in memory until a
        // save.
        if (!*idName || !IsSingleLine(idName)) {
            Report(entry, "a material's name is one line of text, not empty");
            return 0;
        }
        lib.material.name = idName;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetLibraryType(CvnLibrary library) {
    // Every library reports the material type.
    return OnLibrary("GetLibraryType", library, int32_t(0),
                     [](Library&) { return int32_t(CVN_LIBRARY_MATERIAL); });
}

CVN_API int32_t CorvaneLibraryGetLibraryOperator(CvnLibrary library, char* buffer, int32_t size) {
    return WriteLibraryText("GetLibraryOperator", library, buffer, size,
                            [](const Library& lib, std::string& text) {
                                text = lib.material.renderKind;
                                return true;
                            });
}

CVN_API int32_t CorvaneLibraryGetSizeAsPythonScript(CvnLibrary library) {
    return OnLibrary("GetSizeAsPythonScript", library, int32_t(0), [](Library& lib) {
        // One more than the script's length, for the terminating NUL; callers size the buffer for
        // GetDataAsPythonScript with this. The script is built anew on each call.
        return static_cast<int32_t>(PythonScript(lib.path, lib.material).size() + 1);
    });
}

CVN_API int32_t CorvaneLibraryGetDataAsPythonScript(CvnLibrary library, char* buffer,
                                                    int32_t size) {
    constexpr const char* entry = "GetDataAsPythonScript";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!HasRoom(entry, buffer, size)) return 0;
        // CopyText is false when the text had to be cut, and then 0 is returned even though the
        // buffer holds the cut script.
        if (CopyText(PythonScript(lib.path, lib.material), buffer, size)) return 1;
        Report(entry, "the buffer is too small; the script was cut");
        return 0;
    });
}

CVN_API int32_t CorvaneLibraryGetPreviewImageSize(CvnLibrary library, int32_t* width,
                                                  int32_t* height) {
    constexpr const char* entry = "GetPreviewImageSize";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, width, "width") || !NonNull(entry, height, "height")) return 0;
        std::string error;
        if (!lib.EnsurePreview(error)) {
            // A material that names no preview gives 0 without a message; only a named preview
            // that cannot be read is reported.
            if (!lib.material.preview.empty()) Report(entry, error);
            return 0;
        }
        *width = lib.preview.width;
        *height = lib.preview.height;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetPreviewImage(CvnLibrary library, uint32_t* pixels) {
    constexpr const char* entry = "GetPreviewImage";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, pixels, "the pixel buffer")) return 0;
        std::string error;
        if (!lib.EnsurePreview(error)) {
            Report(entry, error);
            return 0;
        }
        // Copies width * height values, so the buffer must hold as many as GetPreviewImageSize
        // gave.
        std::memcpy(pixels, lib.preview.pixels.data(), lib.preview.pixels.size() * 4);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryPrepareGetData(CvnLibrary library) {
    return OnLibrary("PrepareGetData", library, int32_t(0), [](Library& lib) {
        // Takes a snapshot of the data lines; parameter changes made after this are not seen until
        // the next prepare.
        lib.dataLines = DataLines(lib.material);
        lib.dataCursor = 0;
        lib.dataPrepared = true;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetNextDataAsString(CvnLibrary library, char* buffer, int32_t size) {
    constexpr const char* entry = "GetNextDataAsString";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!HasRoom(entry, buffer, size)) return 0;
        // The first call without PrepareGetData prepares the lines itself.
        if (!lib.dataPrepared) {
            lib.dataLines = DataLines(lib.material);
            lib.dataCursor = 0;
            lib.dataPrepared = true;
        }
        // Past the last line, the buffer gets an empty string and 0 is returned.
        if (lib.dataCursor >= lib.dataLines.size()) {
            CopyText("", buffer, size);
            return 0;
        }
        CopyText(lib.dataLines[lib.dataCursor++], buffer, size);
        return 1;
    });
}

CVN_API uint32_t CorvaneLibraryGetRenderIdent(CvnLibrary library, uint32_t sceneProxy) {
    constexpr const char* entry = "GetRenderIdent";
    return OnLibrary(entry, library, uint32_t(0), [&](Library& lib) -> uint32_t {
        // Scene proxy 0 is refused before any arguments are built.
        if (sceneProxy == 0) {
            Report(entry, "no scene proxy (0)");
            return 0;
        }
        std::vector<RendererArgument> arguments;
        std::string error;
        std::vector<std::string> notes;
        const bool made = RendererArguments(lib, arguments, error, notes);
        // Notes are reported whether or not the arguments could be built.
        for (const std::string& note : notes) Report(entry, note);
        if (!made) {
            Report(entry, lib.path + ": " + error);
            return 0;
        }
        const uint32_t ident =
            MakeRendererMaterial(sceneProxy, lib.material.renderKind, arguments, error);
        // MakeRendererMaterial signals failure with ident 0 and its own message.
        if (ident == 0) Report(entry, error);
        return ident;
    });
}

CVN_API int32_t CorvaneLibraryPrepareGetParameter(CvnLibrary library) {
    return OnLibrary("PrepareGetParameter", library, int32_t(0), [](Library& lib) {
        // Only rewinds the cursor; the parameters are read live by GetNextParameter.
        lib.parameterCursor = 0;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetNextParameter(CvnLibrary library, char* name, int32_t size) {
    constexpr const char* entry = "GetNextParameter";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!HasRoom(entry, name, size)) return 0;
        const auto& parameters = lib.material.parameters;
        if (lib.parameterCursor >= parameters.size()) {
            CopyText("", name, size);
            return 0;
        }
        // A cut name still counts: the cursor advances and 1 is returned, after the report.
        if (!CopyText(parameters[lib.parameterCursor].name, name, size))
            Report(entry, "the buffer is too small; the name was cut");
        ++lib.parameterCursor;
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySearchParameter(CvnLibrary library, const char* name,
                                              char* typeTag, char* value, char* description,
                                              CvnLibrary* subLibrary, int32_t* spare) {
    constexpr const char* entry = "SearchParameter";
    return Guard(entry, 0, [&] {
        // The texts are empty unless a parameter is found.
        CopyText("", typeTag, CVN_SEARCH_TYPE_SIZE);
        CopyText("", value, CVN_SEARCH_VALUE_SIZE);
        CopyText("", description, CVN_SEARCH_DESCRIPTION_SIZE);
        if (subLibrary) *subLibrary = 0;
        if (spare) *spare = 0;
        return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
            if (!NonNull(entry, name, "the parameter name")) return 0;
            const Parameter* parameter = lib.material.FindParameter(name);
            if (!parameter) return 0;
            CopyText(parameter->typeTag, typeTag, CVN_SEARCH_TYPE_SIZE);
            CopyText(parameter->value, value, CVN_SEARCH_VALUE_SIZE);
            CopyText(parameter->description, description, CVN_SEARCH_DESCRIPTION_SIZE);
            // A sub-library handle is given only for library-typed parameters, and only when the
            // caller passed somewhere to put it.
            if (subLibrary && parameter->typeTag == kTagLibrary)
                *subLibrary = SubLibrary(entry, library, lib, *parameter);
            return 1;
        });
    });
}

CVN_API int32_t CorvaneLibraryFindParameter(CvnLibrary library, const char* name) {
    constexpr const char* entry = "FindParameter";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, name, "the parameter name")) return 0;
        return lib.material.FindParameter(name) ? 1 : 0;
    });
}

CVN_API int32_t CorvaneLibraryAssignParameterValue(CvnLibrary library, const char* name,
                                                   const char* typeTag, const char* value) {
    constexpr const char* entry = "AssignParameterValue";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, name, "the parameter name") ||
            !NonNull(entry, typeTag, "the type tag") || !NonNull(entry, value, "the value"))
            return 0;
        // The parameter must exist under the given type tag, or 0 is returned.
        Parameter* parameter = FindTypedParameter(entry, lib, name, typeTag);
        if (!parameter) return 0;
        std::string error;
        // The value is checked against its tag and stored only in its normalized form.
        if (!CheckValue(typeTag, value, error)) {
            Report(entry, "parameter \"" + parameter->name + "\": " + error);
            return 0;
        }
        parameter->value = NormalizeValue(typeTag, value);
        if (parameter->typeTag == kTagLibrary) DropSubLibrary(lib, parameter->name, 0);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryAssignParameterLib(CvnLibrary library, const char* name,
                                                 CvnLibrary subLibrary) {
    constexpr const char* entry = "AssignParameterLib";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, name, "the parameter name")) return 0;
        Library* sub = FindLibrary(entry, subLibrary);
        if (!sub) return 0;
        // Checked after the sub handle was looked up, so an unknown handle is reported by
        // FindLibrary first.
        if (subLibrary == library) {
            Report(entry, "a library cannot refer to itself");
            return 0;
        }
        Parameter* parameter = FindTypedParameter(entry, lib, name, kTagLibrary);
        if (!parameter) return 0;
        // Stored as a path relative to this library's folder, the way Resolve reads it back.
        parameter->value = PathRelativeTo(sub->path, lib.Folder());
        DropSubLibrary(lib, parameter->name, subLibrary);
        return 1;
    });
}

CVN_API CvnLibrary CorvaneLibraryCreateLibrary(const char* fileName, const char* kind) {
    constexpr const char* entry = "CreateLibrary";
    return Guard(entry, CvnLibrary(0), [&]() -> CvnLibrary {
        if (!NonNull(entry, fileName, "the file name") || !NonNull(entry, kind, "the kind"))
            return 0;
        // The kind must name a known render class.
        const auto renderClass = RenderClasses::Instance().Find(kind);
        if (!renderClass) {
            Report(entry, std::string("unknown renderer material \"") + kind + "\"");
            return 0;
        }
        auto library = std::make_unique<Library>();
        library->path = ResolveAgainstRoot(fileName);
        std::error_code ec;
        // Refuses a path that exists. A lookup error makes exists false, so that case goes on.
        if (fs::exists(library->path, ec)) {
            Report(entry, library->path + " exists already; open it instead");
            return 0;
        }
        // The folder must exist now, because the file itself is written only by
        // CloseAndSaveLibrary.
        if (!fs::is_directory(fs::path(library->path).parent_path(), ec)) {
            Report(entry, "no folder for " + library->path);
            return 0;
        }
        // The material takes the file's stem as its name, e.g. "/x/brick.mat" gives "brick".
        library->material = NewMaterial(*renderClass, fs::path(library->path).stem().string());
        // With loadedText empty, the first save writes the material's plain form.
        library->unsaved = true;
        const CvnLibrary handle = Libraries().Add(std::move(library));
        if (handle == 0) Report(entry, "too many libraries are open");
        return handle;
    });
}

CVN_API int32_t CorvaneLibraryCloseAndSaveLibrary(CvnLibrary library) {
    constexpr const char* entry = "CloseAndSaveLibrary";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!IsOwnedByCaller(entry, library, lib)) return 0;
        std::string error;
        // On a failed save the handle stays open, so the caller can retry or close without saving.
        if (!SaveLibrary(lib, error)) {
            Report(entry, error + "; the library stays open");
            return 0;
        }
        CloseTree(library);
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetPreviewImage(CvnLibrary library, int32_t width, int32_t height,
                                              const uint32_t* pixels) {
    constexpr const char* entry = "SetPreviewImage";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, pixels, "the pixels")) return 0;
        // Each side must be 1 to 4096 pixels.
        if (width < 1 || height < 1 || width > kMaxPreviewSide || height > kMaxPreviewSide) {
            Report(entry, "a preview is 1 to " + std::to_string(kMaxPreviewSide) +
                              " pixels a side, not " + std::to_string(width) + " x " +
                              std::to_string(height));
            return 0;
        }
        lib.preview.width = width;
        lib.preview.height = height;
        // Copies exactly width * height values from the caller's buffer.
        lib.preview.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        // Marks the preview as loaded so EnsurePreview no longer reads the file; previewChanged
        // makes the next save write the image.
        lib.previewTried = true;
        lib.previewReady = true;
        lib.previewChanged = true;
        return 1;
    });
}

// The rough texts: only which = 1, the material's own text, exists.
CVN_API int32_t CorvaneLibraryGetRoughColor(CvnLibrary library, int32_t which, char* buffer,
                                            int32_t size) {
    return WriteLibraryText("GetRoughColor", library, buffer, size,
                            [&](const Library& lib, std::string& text) {
                                text = lib.material.roughColor;
                                // The text is always set, and the lambda's result is IsOwnText's
                                // answer for which.
                                return IsOwnText("GetRoughColor", which);
                            });
}

CVN_API int32_t CorvaneLibraryGetRoughMap(CvnLibrary library, int32_t which, char* buffer,
                                          int32_t size) {
    return WriteLibraryText("GetRoughMap", library, buffer, size,
                            [&](const Library& lib, std::string& text) {
                                text = lib.material.roughMap;
                                return IsOwnText("GetRoughMap", which);
                            });
}

} // extern "C"
