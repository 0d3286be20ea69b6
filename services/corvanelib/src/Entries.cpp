// The service's C entries. Each catches every error, reports it on standard error and
// answers with its failure result.
#include "CorvaneLib.h"

#include "DisplayColor.h"
#include "HandleTable.h"
#include "Library.h"
#include "Palette.h"
#include "RenderClasses.h"
#include "RendererBridge.h"

#include <QApplication>
#include <QThread>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceVersion = "CorvaneLib 1.0";

// A QPointer turns null when the widget is destroyed with its parent window, so FindPalette can
// tell that apart from a bad handle instead of using a dangling pointer.
struct PaletteSlot {
    QPointer<PaletteWidget> widget;
};

// Settings shared by all entries. Every read and write of these fields here takes mutex first.
struct Globals {
    std::mutex mutex;
    uintptr_t applicationWindow = 0;
    std::string servicePath;
    std::string root;
    // OpenLibrary swaps a name registered here for its file before resolving it.
    std::map<std::string, std::string> established; // name -> file
};

// A function-local static is built on first use, and since C++11 that first construction is
// thread-safe.
Globals& State() {
    static Globals globals;
    return globals;
}

HandleTable<PaletteSlot>& Palettes() {
    static HandleTable<PaletteSlot> table(1);
    return table;
}

HandleTable<Library>& Libraries() {
    static HandleTable<Library> table(2);
    return table;
}

// Each message is flushed at once, so it shows up even if the host stops soon after.
void Report(const char* entry, const std::string& message) {
    std::fprintf(stderr, "CorvaneLib: %s: %s\n", entry, message.c_str());
    std::fflush(stderr);
}

// Runs an entry's body; errors become a message and the failure result.
template <class Result, class Body>
Result Guard(const char* entry, Result failure, Body body) {
    // No exception leaves an entry. A std::exception is reported with its message and anything
    // else as "unknown error", and in both cases the caller gets failure.
    try {
        return body();
    } catch (const std::exception& e) {
        Report(entry, e.what());
    } catch (...) {
        Report(entry, "unknown error");
    }
    return failure;
}

// Copies text into a buffer of size bytes, cut to fit at a character boundary and always
// zero-terminated. False when the text had to be cut or there is no room at all.
bool CopyText(const std::string& text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return false;
    std::size_t n = text.size();
    // size includes the terminating zero. With size 6, a 5-byte text fits whole and returns true,
    // while a 6-byte text is cut to 5 bytes and returns false.
    const bool whole = n < static_cast<std::size_t>(size);
    if (!whole) {
        // For example, "abcé" is 5 bytes because é takes two. With size 5, n starts at 4, and
        // text[4] is é's continuation byte (10xxxxxx), so n backs to 3 and "abc" is written.
        n = static_cast<std::size_t>(size) - 1;
        // Never leave half of a multibyte character behind.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return whole;
}

std::string ResolveAgainstRoot(const std::string& name) {
    // A name starting with '/' is taken as absolute. Others go under the root set by SelectRoot,
    // or are used as given when no root is set.
    if (!name.empty() && name[0] == '/') return AbsolutePath(name);
    std::string root;
    {
        // The root is copied under the lock, and the lock is released before AbsolutePath runs.
        std::lock_guard lock(State().mutex);
        root = State().root;
    }
    return AbsolutePath(root.empty() ? name : (fs::path(root) / name).string());
}

Library* FindLibrary(const char* entry, CvnLibrary handle) {
    // An unknown or already closed handle gives nullptr, plus a message that names the handle.
    Library* library = Libraries().Get(handle);
    if (!library) Report(entry, "no open library has the handle " + std::to_string(handle));
    return library;
}

PaletteWidget* FindPalette(const char* entry, CvnPalette handle) {
    // Palettes are widgets, so they need a real QApplication (a QCoreApplication is not enough),
    // and the caller must be on that application's thread.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        Report(entry, "palettes are used on the thread of the application's windows");
        return nullptr;
    }
    PaletteSlot* slot = Palettes().Get(handle);
    if (!slot) {
        Report(entry, "no palette has the handle " + std::to_string(handle));
        return nullptr;
    }
    if (!slot->widget) {
        Report(entry, "the palette's window was destroyed with its parent window");
        return nullptr;
    }
    return slot->widget;
}

// Runs an entry's body on the palette behind a handle; 0 for a bad handle.
template <class Body>
int32_t OnPalette(const char* entry, CvnPalette handle, Body body) {
    // Every palette entry therefore returns 0 both for a bad handle and for a thrown error.
    return Guard(entry, int32_t(0), [&]() -> int32_t {
        PaletteWidget* widget = FindPalette(entry, handle);
        return widget ? body(*widget) : 0;
    });
}

// Runs an entry's body on the library behind a handle; failure for a bad handle.
template <class Result, class Body>
Result OnLibrary(const char* entry, CvnLibrary handle, Result failure, Body body) {
    return Guard(entry, failure, [&]() -> Result {
        Library* library = FindLibrary(entry, handle);
        return library ? body(*library) : failure;
    });
}

// Whether a caller's text buffer can take at least the terminating zero.
bool HasRoom(const char* entry, const char* buffer, int32_t size) {
    // The function reports and returns the same test, so a caller can bail out in one line.
    if (!buffer || size <= 0) Report(entry, "no buffer to write into");
    return buffer && size > 0;
}

// Entries that write a text of a library: 0 when the text is in the buffer, 1 on failure.
template <class Text>
int32_t WriteLibraryText(const char* entry, CvnLibrary handle, char* buffer, int32_t size,
                         Text text) {
    // The callback can refuse by returning false; the entry then returns 1 and leaves the buffer
    // as it was. CopyText's result is ignored, so a text that had to be cut still returns 0.
    return OnLibrary(entry, handle, int32_t(1), [&](Library& library) -> int32_t {
        if (!HasRoom(entry, buffer, size)) return 1;
        std::string value;
        if (!text(library, value)) return 1;
        CopyText(value, buffer, size);
        return 0;
    });
}

bool NonNull(const char* entry, const void* pointer, const char* what) {
    if (!pointer) Report(entry, std::string(what) + " is missing (null)");
    return pointer != nullptr;
}

void CloseTree(CvnLibrary handle) {
    // The handle is removed before recursing, and the Library is destroyed when this unique_ptr
    // goes out of scope. A handle that is already gone ends that branch quietly.
    std::unique_ptr<Library> library = Libraries().Remove(handle);
    if (!library) return;
    for (const auto& [name, child] : library->children) CloseTree(child);
}

// Sub-libraries close with the library that gave them out, not on their own.
bool IsOwnedByCaller(const char* entry, CvnLibrary handle, const Library& library) {
    // parent is nonzero only for libraries opened by SubLibrary. Libraries from OpenLibrary or
    // CreateLibrary keep 0.
    if (library.parent == 0) return true;
    Report(entry, "library " + std::to_string(handle) +
                      " belongs to the library that gave it out and closes with it");
    return false;
}

bool IsOwnText(const char* entry, int32_t which) {
    if (which != 1)
        Report(entry, "which text is 1 (the material's own), not " + std::to_string(which));
    return which == 1;
}

// A parameter that exists and has the given type tag, else nullptr and a message.
Parameter* FindTypedParameter(const char* entry, Library& library, const char* name,
                              std::string_view typeTag) {
    Parameter* parameter = library.material.FindParameter(name);
    if (!parameter) {
        Report(entry, "\"" + library.material.name + "\" has no parameter \"" + name + "\"");
        return nullptr;
    }
    if (parameter->typeTag != typeTag) {
        Report(entry, "parameter \"" + parameter->name + "\" is " + parameter->typeTag +
                          ", not " + std::string(typeTag));
        return nullptr;
    }
    return parameter;
}

// Forgets the sub-library given out for a parameter, closing it unless it is keep.
void DropSubLibrary(Library& library, const std::string& parameter, CvnLibrary keep) {
    // AssignParameterValue passes keep = 0, which closes the old child. AssignParameterLib passes
    // the library it is assigning, so that handle is only forgotten, never closed, even when it
    // was already the child.
    const auto it = library.children.find(parameter);
    if (it == library.children.end()) return;
    const CvnLibrary child = it->second;
    library.children.erase(it);
    if (child != keep) CloseTree(child);
}

// The library a "@lib" parameter refers to: opened at the first request and owned by the
// library; 0 when its file does not read.
CvnLibrary SubLibrary(const char* entry, CvnLibrary handle, Library& library,
                      const Parameter& parameter) {
    const auto it = library.children.find(parameter.name);
    // A cached child is reused only while its handle is still in the table. Otherwise the file is
    // read again and the map entry is replaced.
    if (it != library.children.end() && Libraries().Get(it->second)) return it->second;
    auto child = std::make_unique<Library>();
    // The file is found from the parameter's value, resolved through the parent library.
    child->path = library.Resolve(parameter.value);
    std::string error;
    if (!LoadMaterialFile(child->path, child->material, error)) {
        Report(entry, "parameter \"" + parameter.name + "\": " + error);
        return 0;
    }
    // Setting parent makes CloseLibrary and CloseAndSaveLibrary refuse this handle. It closes only
    // through CloseTree of its parent.
    child->parent = handle;
    const CvnLibrary added = Libraries().Add(std::move(child));
    // If the table is full, Add gives 0, nothing is recorded, and 0 is returned.
    if (added) library.children[parameter.name] = added;
    return added;
}

// The whole text of a material as a Python script that builds it as a dict.
std::string PythonQuote(const std::string& text) {
    // The text is wrapped as a double-quoted Python literal. Backslash, quote, newline and tab get
    // short escapes, other bytes below 0x20 become \xNN, and all other bytes, UTF-8 included, are
    // copied unchanged. For example, a<TAB>"b becomes "a\t\"b".
    std::string out = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", ch);
                out += hex;
            } else {
                out += static_cast<char>(ch);
            }
        }
    }
    return out + "\"";
}

// Builds an assignment of a dict named material. Each parameter becomes a dict and each renderer
// argument a (name, value) tuple, in the material's order. GetSizeAsPythonScript and
// GetDataAsPythonScript both call this, so their results agree as long as the library does not
// change between the two calls.
std::string PythonScript(const Library& library) {
    const Material& m = library.material;
    std::string s = "# Material " + PythonQuote(m.name) + " (corvane-material " +
                    std::to_string(kFormatVersion) + ")\n";
    s += "material = {\n";
    s += "    \"file\": " + PythonQuote(library.path) + ",\n";
    s += "    \"name\": " + PythonQuote(m.name) + ",\n";
    s += "    \"preview\": " + PythonQuote(m.preview) + ",\n";
    s += "    \"rough_color\": " + PythonQuote(m.roughColor) + ",\n";
    s += "    \"rough_map\": " + PythonQuote(m.roughMap) + ",\n";
    s += "    \"parameters\": [\n";
    for (const auto& p : m.parameters) {
        s += "        {\"name\": " + PythonQuote(p.name) + ", \"type\": " + PythonQuote(p.typeTag) +
             ", \"value\": " + PythonQuote(p.value) + ", \"range\": " + PythonQuote(p.range) +
             ", \"description\": " + PythonQuote(p.description) + "},\n";
    }
    s += "    ],\n";
    s += "    \"render\": " + PythonQuote(m.renderKind) + ",\n";
    s += "    \"arguments\": [\n";
    for (const auto& a : m.arguments)
        s += "        (" + PythonQuote(a.name) + ", " + PythonQuote(a.value) + "),\n";
    s += "    ],\n}\n";
    return s;
}

std::vector<std::string> DataLines(const Material& m) {
    // The serialized material is split into lines, leading spaces are stripped, and lines that are
    // empty or all spaces are dropped.
    std::vector<std::string> lines;
    const std::string text = SerializeMaterial(m);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first));
        // A last line without a newline ends at text.size(), and pos then moves past the end,
        // which stops the loop.
        pos = end + 1;
    }
    return lines;
}

// The renderer arguments of a material with its current parameter values.
bool RendererArguments(const char* entry, const Library& library,
                       std::vector<RendererArgument>& out, std::string& error) {
    const Material& m = library.material;
    // The renderer class decides which arguments exist and their order. A renderKind that was
    // never registered fails before anything is built.
    const auto renderClass = RenderClasses::Instance().Find(m.renderKind);
    if (!renderClass) {
        error = "unknown renderer material \"" + m.renderKind + "\"";
        return false;
    }
    for (const auto& rule : renderClass->arguments) {
        std::string value;
        const Parameter* parameter = nullptr;
        bool given = false;
        // For each class argument, the material's own entry is used. A value "=name" reads that
        // parameter's current value. If the material names an argument twice, the last one wins.
        for (const auto& arg : m.arguments) {
            if (arg.name != rule.name) continue;
            given = true;
            if (!arg.value.empty() && arg.value[0] == '=') {
                parameter = m.FindParameter(std::string_view(arg.value).substr(1));
                if (!parameter) {
                    error = "\"" + arg.name + "\" refers to no parameter";
                    return false;
                }
                value = parameter->value;
            } else {
                value = arg.value;
            }
        }
        if (!given) {
            // An argument that is neither given nor defaulted is left out of out.
            if (rule.defaultValue.empty()) continue;
            value = rule.defaultValue;
        }
        RendererArgument ra;
        ra.name = rule.name;
        if (rule.typeTag == kTagVector3 || rule.typeTag == kTagFloat) {
            const int count = rule.typeTag == kTagVector3 ? 3 : 1;
            if (!ParseNumbers(value, ra.numbers, count)) {
                error = "\"" + rule.name + "\" needs " + (count == 3 ? "three numbers" : "a number") +
                        ", not \"" + value + "\"";
                return false;
            }
            // Only values read from a parameter are clamped to that parameter's range. Literal
            // values pass as written.
            if (parameter) ClampToRange(parameter->range, ra.numbers, count);
            // The file's colors are display colors; the renderer takes linear ones.
            if (count == 3 && rule.name == kColorArgument)
                for (double& component : ra.numbers) component = DisplayToLinear(component);
            ra.type = count == 3 ? RendererArgument::Type::Vector3 : RendererArgument::Type::Number;
        } else if (rule.typeTag == kTagInt) {
            double number = 0;
            // The range is checked on the double before the cast, so the conversion stays defined.
            // A fraction such as 2.7 passes and is truncated to 2.
            if (!ParseNumbers(value, &number, 1) || number < INT32_MIN || number > INT32_MAX) {
                error = "\"" + rule.name + "\" needs a whole number, not \"" + value + "\"";
                return false;
            }
            ra.integer = static_cast<int32_t>(number);
            ra.type = RendererArgument::Type::Integer;
        } else if (rule.typeTag == kTagTexture) {
            // A texture whose file is missing drops only this argument, with a message, and the
            // function still returns true.
            ra.text = library.Resolve(value);
            ra.type = RendererArgument::Type::String;
            std::error_code ec;
            if (!fs::is_regular_file(ra.text, ec)) {
                // Better the plain material than none at all.
                Report(entry, "the image " + ra.text + " for \"" + rule.name +
                                  "\" does not exist; the material is made without it");
                continue;
            }
        } else {
            ra.text = value;
            ra.type = RendererArgument::Type::String;
        }
        out.push_back(std::move(ra));
    }
    return true;
}

std::string PathRelativeTo(const std::string& path, const std::string& folder) {
    // A path inside folder gives its relative form; anything else keeps the full path. For
    // example, /a/lib/tex/x from /a/lib gives tex/x, while from /a/other it would start with "..",
    // so /a/lib/tex/x is kept.
    const fs::path relative = fs::path(path).lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") return path;
    return relative.string();
}

} // namespace
} // namespace corvane

using namespace corvane;

extern "C" {

// ---- Service ------------------------------------------------------------------------------

CVN_API int32_t CorvaneLibrarySetApplicationHandle(uintptr_t applicationWindow) {
    // The handle is stored under the lock, and 1 is returned.
    return Guard("SetApplicationHandle", 0, [&] {
        std::lock_guard lock(State().mutex);
        State().applicationWindow = applicationWindow;
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetCorvanePath(const char* serviceFolder) {
    constexpr const char* entry = "SetCorvanePath";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, serviceFolder, "the folder")) return 0;
        std::error_code ec;
        // The path is stored even when it is not a folder. Only the return value 0 and the message
        // tell the caller.
        const bool exists = fs::is_directory(serviceFolder, ec);
        {
            std::lock_guard lock(State().mutex);
            State().servicePath = serviceFolder;
        }
        if (!exists) Report(entry, std::string("no such folder: ") + serviceFolder);
        return exists ? 1 : 0;
    });
}

CVN_API int32_t CorvaneLibraryGetAPIProperty(int32_t which, char* buffer, int32_t size) {
    constexpr const char* entry = "GetAPIProperty";
    // Return codes: 0 means the text was written, 1 means there is no buffer, 2 means an unknown
    // property (and the buffer is emptied). A buffer that is too small still gives 0, with the
    // text cut.
    return Guard(entry, 1, [&] {
        if (!buffer || size <= 0) return 1;
        std::string text;
        switch (which) {
        case CVN_PROPERTY_API_VERSION: text = std::to_string(CVN_API_VERSION); break;
        case CVN_PROPERTY_SERVICE_VERSION: text = kServiceVersion; break;
        case CVN_PROPERTY_SERVICE_FOLDER: {
            std::lock_guard lock(State().mutex);
            text = State().servicePath;
            break;
        }
        case CVN_PROPERTY_FORMAT_VERSION: text = std::to_string(kFormatVersion); break;
        case CVN_PROPERTY_MATERIAL_EXTENSION: text = std::string(kMaterialExtension); break;
        default:
            CopyText("", buffer, size);
            Report(entry, "no API property " + std::to_string(which));
            return 2;
        }
        CopyText(text, buffer, size);
        return 0;
    });
}

// ---- Palette ------------------------------------------------------------------------------

CVN_API CvnPalette CorvaneLibraryCreatePaletteForm(const char* libraryFolder) {
    constexpr const char* entry = "CreatePaletteForm";
    return Guard(entry, CvnPalette(0), [&]() -> CvnPalette {
        if (!NonNull(entry, libraryFolder, "the library folder")) return 0;
        // A palette is a widget, so creating one needs the GUI application and its thread, just as
        // every other palette entry does.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            Report(entry, "a palette needs the application object and its thread");
            return 0;
        }
        // Trailing slashes are trimmed, but a lone "/" is kept. For example, "/lib//" becomes
        // "/lib".
        std::string folder = ResolveAgainstRoot(libraryFolder);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The widget starts without a parent, and ShowPaletteForm gives it one. Until then only
        // the slot in the handle table refers to it.
        auto* widget = new PaletteWidget(QString::fromStdString(folder));
        auto slot = std::make_unique<PaletteSlot>();
        slot->widget = widget;
        const CvnPalette handle = Palettes().Add(std::move(slot));
        // When the table is full, Add gives 0, the widget is deleted, and 0 is the handle
        // returned.
        if (handle == 0) {
            delete widget;
            Report(entry, "too many palettes are open");
        }
        std::error_code ec;
        // A missing folder is reported but does not fail the call; the handle is still returned.
        if (!fs::is_directory(folder, ec))
            Report(entry, "no library folder " + folder + "; the palette shows it empty");
        return handle;
    });
}

CVN_API int32_t CorvaneLibraryReleasePaletteForm(CvnPalette palette) {
    constexpr const char* entry = "ReleasePaletteForm";
    return Guard(entry, 0, [&] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            Report(entry, "palettes are used on the thread of the application's windows");
            return 0;
        }
        // The slot leaves the table first, so the handle stops working even if the widget delays
        // its own deletion.
        std::unique_ptr<PaletteSlot> slot = Palettes().Remove(palette);
        if (!slot) {
            Report(entry, "no palette has the handle " + std::to_string(palette));
            return 0;
        }
        if (PaletteWidget* widget = slot->widget) {
            // When DeferRelease returns false, the widget is deleted here and now.
            if (!widget->DeferRelease()) delete widget;
        }
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryShowPaletteForm(CvnPalette palette, uintptr_t parentWindow) {
    constexpr const char* entry = "ShowPaletteForm";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        // The host's native window id is mapped back to a QWidget of this process. An id of 0, or
        // a window this process does not know, fails.
        QWidget* parent = parentWindow ? QWidget::find(static_cast<WId>(parentWindow)) : nullptr;
        if (!parent) {
            Report(entry, "no window of this process has the handle " + std::to_string(parentWindow));
            return 0;
        }
        // Reparenting only when the parent changes keeps the palette's current geometry across
        // repeated calls.
        if (widget.parentWidget() != parent) {
            // The bounds are read before setParent, so bounds given through SetBoundsRect can be
            // put back afterwards.
            const QRect bounds = widget.geometry();
            widget.setParent(parent);
            // Bounds given before the palette was shown stand; else it fills its parent.
            widget.setGeometry(widget.BoundsGiven() ? bounds : parent->rect());
        }
        widget.show();
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetBoundsRect(CvnPalette palette, int32_t left, int32_t top,
                                            int32_t width, int32_t height) {
    constexpr const char* entry = "SetBoundsRect";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        // Width and height must each be 0 to 100000, and the position is not checked.
        // SetBoundsGiven makes a later ShowPaletteForm keep these bounds.
        if (width < 0 || height < 0 || width > 100000 || height > 100000) {
            Report(entry, "bad size " + std::to_string(width) + " x " + std::to_string(height));
            return 0;
        }
        widget.setGeometry(left, top, width, height);
        widget.SetBoundsGiven();
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRefresh(CvnPalette palette) {
    constexpr const char* entry = "Refresh";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        widget.Refresh();
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRegistProcOpenDocument(CvnPalette palette, void* user,
                                                     CvnOpenDocumentProc hook) {
    constexpr const char* entry = "RegistProcOpenDocument";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        // The host's callback is stored on the widget together with its user pointer; this entry
        // does not read either.
        widget.SetOpenHook(user, hook);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRegistProcDragNotify(CvnPalette palette, void* user,
                                                   CvnDragNotifyProc hook) {
    constexpr const char* entry = "RegistProcDragNotify";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        widget.SetDragHook(user, hook);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryRegistProcDropNotify(CvnPalette palette, void* user,
                                                   CvnDropNotifyProc hook) {
    constexpr const char* entry = "RegistProcDropNotify";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        widget.SetDropHook(user, hook);
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetProperty(CvnPalette palette, const char* name,
                                          const char* value) {
    constexpr const char* entry = "SetProperty";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        if (!NonNull(entry, name, "the property name") || !NonNull(entry, value, "the value"))
            return 0;
        const std::string property = name;
        const QString text = QString::fromUtf8(value);
        // Three properties can be set. The tab and the thumbnail size are refused with 0 when the
        // widget rejects the value.
        if (property == CVN_PALETTE_VISIBLE_TAB) {
            if (widget.SetVisibleTab(text)) return 1;
            Report(entry, "no tab \"" + std::string(value) +
                              "\" (there are \"material\" and \"texture\")");
            return 0;
        }
        if (property == CVN_PALETTE_SEARCH_TEXT) {
            widget.SetSearchText(text);
            return 1;
        }
        if (property == CVN_PALETTE_THUMBNAIL_SIZE) {
            bool ok = false;
            // The size may have spaces around it, so " 96 " reads as 96. Anything that is not a
            // whole number fails before the widget sees it.
            const int pixels = text.trimmed().toInt(&ok);
            if (ok && widget.SetThumbnailSize(pixels)) return 1;
            Report(entry, "a thumbnail size is a whole number from " +
                              std::to_string(kMinThumbnailSize) + " to " +
                              std::to_string(kMaxThumbnailSize));
            return 0;
        }
        Report(entry, "no settable property \"" + property + "\"");
        return 0;
    });
}

CVN_API int32_t CorvaneLibraryGetProperty(CvnPalette palette, const char* name, char* buffer,
                                          int32_t size) {
    constexpr const char* entry = "GetProperty";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        // Flags read as "1" or "0", and text comes out as UTF-8. An unknown name empties the
        // buffer and returns 0, while a buffer that is too small still gives 1, with the value
        // cut.
        if (!NonNull(entry, name, "the property name") || !HasRoom(entry, buffer, size))
            return 0;
        const std::string property = name;
        QString value;
        if (property == CVN_PALETTE_VISIBLE_TAB) value = widget.VisibleTab();
        else if (property == CVN_PALETTE_SEARCH_TEXT) value = widget.SearchText();
        else if (property == CVN_PALETTE_THUMBNAIL_SIZE) value = QString::number(widget.ThumbnailSize());
        else if (property == CVN_PALETTE_LIBRARY_FOLDER) value = widget.Folder();
        else if (property == CVN_PALETTE_ITEM_COUNT) value = QString::number(widget.ItemCount());
        else if (property == CVN_PALETTE_SELECTED_FILE) value = widget.SelectedFile();
        else if (property == CVN_PALETTE_DRAGGING) value = widget.Dragging() ? "1" : "0";
        else if (property == CVN_PALETTE_SEARCH_READY) value = widget.SearchReady() ? "1" : "0";
        else {
            CopyText("", buffer, size);
            Report(entry, "no property \"" + property + "\"");
            return 0;
        }
        CopyText(value.toStdString(), buffer, size);
        return 1;
    });
}

// ---- Libraries ------------------------------------------------------------------------------

CVN_API CvnLibrary CorvaneLibraryOpenLibrary(const char* fileName) {
    constexpr const char* entry = "OpenLibrary";
    return Guard(entry, CvnLibrary(0), [&]() -> CvnLibrary {
        if (!NonNull(entry, fileName, "the file name")) return 0;
        // A name registered with RegistEstablishedLibraryComponent is replaced by that
        // registration's file. Any other name is itself the file name.
        std::string name = fileName;
        {
            std::lock_guard lock(State().mutex);
            const auto it = State().established.find(name);
            if (it != State().established.end()) name = it->second;
        }
        auto library = std::make_unique<Library>();
        library->path = ResolveAgainstRoot(name);
        std::string error;
        // A file that does not load gives 0 and the loader's message, and nothing is added to the
        // table.
        if (!LoadMaterialFile(library->path, library->material, error)) {
            Report(entry, error);
            return 0;
        }
        const CvnLibrary handle = Libraries().Add(std::move(library));
        if (handle == 0) Report(entry, "too many libraries are open");
        return handle;
    });
}

CVN_API int32_t CorvaneLibraryCloseLibrary(CvnLibrary library) {
    constexpr const char* entry = "CloseLibrary";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        // Only top-level libraries close here. Closing one also closes every sub-library it gave
        // out.
        if (!IsOwnedByCaller(entry, library, lib)) return 0;
        CloseTree(library);
        return 1;
    });
}

CVN_API int32_t CorvaneLibrarySetLibraryIDName(CvnLibrary library, const char* idName) {
    constexpr const char* entry = "SetLibraryIDName";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, idName, "the name")) return 0;
        // The name must be non-empty and on one line. The change is made only to the material held
        // in memory.
        if (!*idName || !IsSingleLine(idName)) {
            Report(entry, "a material's name is one line of text, not empty");
            return 0;
        }
        lib.material.name = idName;
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryGetLibraryType(CvnLibrary library) {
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
        // The size includes the terminating zero, so it is exactly the buffer
        // GetDataAsPythonScript needs: a 1000-byte script asks for 1001.
        return static_cast<int32_t>(PythonScript(lib).size() + 1);
    });
}

CVN_API int32_t CorvaneLibraryGetDataAsPythonScript(CvnLibrary library, char* buffer,
                                                    int32_t size) {
    constexpr const char* entry = "GetDataAsPythonScript";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!HasRoom(entry, buffer, size)) return 0;
        // A buffer that is too small gets the script cut at a character boundary, and the entry
        // returns 0.
        if (CopyText(PythonScript(lib), buffer, size)) return 1;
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
            // A material that names no preview fails quietly. One whose preview does not load is
            // reported.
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
        // Copies width*height 32-bit pixels, so the caller's buffer has to be sized from
        // GetPreviewImageSize.
        std::memcpy(pixels, lib.preview.pixels.data(), lib.preview.pixels.size() * 4);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryPrepareGetData(CvnLibrary library) {
    return OnLibrary("PrepareGetData", library, int32_t(0), [](Library& lib) {
        // The lines are rebuilt from the material as it is now, and reading restarts at the first
        // line.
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
        // Without an earlier PrepareGetData, the first call prepares the lines itself. Changes to
        // the material made after that are not seen until PrepareGetData runs again.
        if (!lib.dataPrepared) {
            lib.dataLines = DataLines(lib.material);
            lib.dataCursor = 0;
            lib.dataPrepared = true;
        }
        // Past the last line, the buffer is emptied and 0 is returned, which is how the caller
        // knows to stop.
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
        // The arguments are built from the current parameter values, and the renderer then makes a
        // material in the given scene proxy. Any failure gives 0.
        if (sceneProxy == 0) {
            Report(entry, "no scene proxy (0)");
            return 0;
        }
        std::vector<RendererArgument> arguments;
        std::string error;
        if (!RendererArguments(entry, lib, arguments, error)) {
            Report(entry, lib.path + ": " + error);
            return 0;
        }
        const uint32_t ident =
            MakeRendererMaterial(sceneProxy, lib.material.renderKind, arguments, error);
        if (ident == 0) Report(entry, error);
        return ident;
    });
}

CVN_API int32_t CorvaneLibraryPrepareGetParameter(CvnLibrary library) {
    return OnLibrary("PrepareGetParameter", library, int32_t(0), [](Library& lib) {
        // Only resets the cursor; the next GetNextParameter starts again from the first parameter.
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
        // A name that had to be cut still counts, and the cursor moves on.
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
            // Only a library-type parameter gets a sub-library. It belongs to this library, so the
            // caller must not close it.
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
        // The caller's type tag must match the parameter's own, so a value is never retyped here.
        Parameter* parameter = FindTypedParameter(entry, lib, name, typeTag);
        if (!parameter) return 0;
        std::string error;
        if (!CheckValue(typeTag, value, error)) {
            Report(entry, "parameter \"" + parameter->name + "\": " + error);
            return 0;
        }
        // The value is checked against its type first, then stored in normalized form.
        parameter->value = NormalizeValue(typeTag, value);
        // A library parameter may now name another file, so the sub-library opened for its old
        // value is closed.
        if (parameter->typeTag == kTagLibrary) DropSubLibrary(lib, parameter->name, 0);
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryAssignParameterLib(CvnLibrary library, const char* name,
                                                 CvnLibrary subLibrary) {
    constexpr const char* entry = "AssignParameterLib";
    return OnLibrary(entry, library, int32_t(0), [&](Library& lib) {
        if (!NonNull(entry, name, "the parameter name")) return 0;
        // The sub-library handle must be open. A library that refers to itself is refused.
        Library* sub = FindLibrary(entry, subLibrary);
        if (!sub) return 0;
        if (subLibrary == library) {
            Report(entry, "a library cannot refer to itself");
            return 0;
        }
        Parameter* parameter = FindTypedParameter(entry, lib, name, kTagLibrary);
        if (!parameter) return 0;
        // The path is stored relative to this library's folder when the sub-library lies inside
        // it, and as the full path otherwise.
        parameter->value = PathRelativeTo(sub->path, lib.Folder());
        // If the assigned handle was this parameter's child, it is only removed from the map and
        // stays open. Any other earlier child is closed.
        DropSubLibrary(lib, parameter->name, subLibrary);
        return 1;
    });
}

CVN_API CvnLibrary CorvaneLibraryCreateLibrary(const char* fileName, const char* kind) {
    constexpr const char* entry = "CreateLibrary";
    return Guard(entry, CvnLibrary(0), [&]() -> CvnLibrary {
        if (!NonNull(entry, fileName, "the file name") || !NonNull(entry, kind, "the kind"))
            return 0;
        // kind must be a class that RegistLfClassComponent has registered.
        const auto renderClass = RenderClasses::Instance().Find(kind);
        if (!renderClass) {
            Report(entry, std::string("unknown renderer material \"") + kind + "\"");
            return 0;
        }
        auto library = std::make_unique<Library>();
        library->path = ResolveAgainstRoot(fileName);
        std::error_code ec;
        // An existing file is refused, and so is a path whose folder is missing. Nothing is
        // written until CloseAndSaveLibrary.
        if (fs::exists(library->path, ec)) {
            Report(entry, library->path + " exists already; open it instead");
            return 0;
        }
        if (!fs::is_directory(fs::path(library->path).parent_path(), ec)) {
            Report(entry, "no folder for " + library->path);
            return 0;
        }
        Material& m = library->material;
        // The name is the file name without its extension, so a file brick plus extension gives
        // the name brick.
        m.name = fs::path(library->path).stem().string();
        m.renderKind = kind;
        // Each pin makes a parameter with a starting value and an argument "=name" that reads it.
        // The value is the class default, else "0.8 0.8 0.8" for vectors or "0" for numbers.
        // Texture and library pins get neither a parameter nor an argument.
        for (const auto& pin : renderClass->pins) {
            const RenderArgumentRule* rule = renderClass->Find(pin.argument);
            Parameter p;
            p.name = pin.parameter;
            p.typeTag = pin.typeTag;
            if (rule && !rule->defaultValue.empty()) p.value = rule->defaultValue;
            else if (pin.typeTag == kTagVector3) p.value = "0.8 0.8 0.8";
            else if (pin.typeTag == kTagFloat || pin.typeTag == kTagInt) p.value = "0";
            // A vector pinned to the argument "color" is limited to the range 0 to 1.
            if (pin.typeTag == kTagVector3 && pin.argument == "color") p.range = "0 1";
            if (pin.typeTag == kTagTexture || pin.typeTag == kTagLibrary) continue; // no value yet
            m.parameters.push_back(p);
            m.arguments.push_back(RenderArgument{pin.argument, "=" + p.name});
        }
        // Required arguments still missing get a literal value chosen the same way, so every
        // required argument is present.
        for (const auto& rule : renderClass->arguments) {
            if (!rule.required) continue;
            bool given = false;
            for (const auto& a : m.arguments) given |= a.name == rule.name;
            if (given) continue;
            std::string value = rule.defaultValue;
            if (value.empty() && rule.typeTag == kTagVector3) value = "0.8 0.8 0.8";
            if (value.empty() && (rule.typeTag == kTagFloat || rule.typeTag == kTagInt)) value = "0";
            m.arguments.push_back(RenderArgument{rule.name, value});
        }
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
        // A preview set through SetPreviewImage is written first. If that fails, the library stays
        // open and the material file is not touched.
        if (lib.previewChanged) {
            // The image is written beside the material only, never where a path from the
            // file would lead outside its folder, nor through a link inside it.
            if (!IsInsideFolder(lib.material.preview))
                lib.material.preview = "previews/" + fs::path(lib.path).stem().string() + ".png";
            // Example: a preview path that does not stay inside the folder becomes
            // previews/brick.png for a material file named brick.
            if (!SavePngFile(lib.Folder(), lib.material.preview, lib.preview, error)) {
                Report(entry, error + "; the library stays open");
                return 0;
            }
            lib.previewChanged = false;
        }
        // Check that the text reads back before it replaces the file.
        const std::string text = SerializeMaterial(lib.material);
        Material check;
        if (!ParseMaterial(text, check, error)) {
            Report(entry, "the material would not read back (" + error +
                              "); the library stays open");
            return 0;
        }
        // The library and its sub-libraries close only after the write succeeds. On failure the
        // handle stays valid, so the call can be tried again.
        if (!WriteFileReplacing(lib.path, text, error)) {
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
        // Each side must be 1 to kMaxPreviewSide, and the caller's buffer must hold width*height
        // pixels, all of which are copied.
        if (width < 1 || height < 1 || width > kMaxPreviewSide || height > kMaxPreviewSide) {
            Report(entry, "a preview is 1 to " + std::to_string(kMaxPreviewSide) +
                              " pixels a side, not " + std::to_string(width) + " x " +
                              std::to_string(height));
            return 0;
        }
        lib.preview.width = width;
        lib.preview.height = height;
        lib.preview.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        lib.previewTried = true;
        lib.previewReady = true;
        // previewChanged makes CloseAndSaveLibrary write this image as a PNG before it writes the
        // material.
        lib.previewChanged = true;
        return 1;
    });
}

// ---- Components -----------------------------------------------------------------------------

CVN_API int32_t CorvaneLibraryRegistLfClassComponent(const char* className, const char* kind) {
    constexpr const char* entry = "RegistLfClassComponent";
    return Guard(entry, 0, [&] {
        if (!NonNull(entry, className, "the class name") || !NonNull(entry, kind, "the kind"))
            return 0;
        // Only the kind "material" is accepted; the class itself is registered by RenderClasses.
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
        if (!*name || !IsSingleLine(name)) {
            Report(entry, "a component name is one line of text, not empty");
            return 0;
        }
        // The file is loaded once, only to prove it reads; just its resolved path is kept.
        // Registering a name again points it at the new file.
        const std::string path = ResolveAgainstRoot(fileName);
        Material material;
        std::string error;
        if (!LoadMaterialFile(path, material, error)) {
            Report(entry, error);
            return 0;
        }
        // The file is read outside the lock, and only the map update holds it.
        std::lock_guard lock(State().mutex);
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
        // An empty folder clears the root, so names then resolve as given. Any other folder must
        // exist and is stored as an absolute path.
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
        // Returns 0 on success and 1 when there is no buffer. With no root set, the buffer gets an
        // empty text.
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
        // A null default becomes an empty text. RendererArguments then leaves the argument out
        // when the material does not give it.
        if (!RenderClasses::Instance().AddArgument(className, parameter, typeTag,
                                                   defaultValue ? defaultValue : "", error)) {
            Report(entry, error);
            return 0;
        }
        return 1;
    });
}

// The rough texts: only which = 1, the material's own text, exists.
CVN_API int32_t CorvaneLibraryGetRoughColor(CvnLibrary library, int32_t which, char* buffer,
                                            int32_t size) {
    return WriteLibraryText("GetRoughColor", library, buffer, size,
                            [&](const Library& lib, std::string& text) {
                                // The text is filled in first, but it counts only when which is 1.
                                // Otherwise the buffer is left as it was and 1 is returned.
                                text = lib.material.roughColor;
                                return IsOwnText("GetRoughColor", which);
                            });
}

CVN_API int32_t CorvaneLibraryGetRoughMap(CvnLibrary library, int32_t which, char* buffer,
                                          int32_t size) {
    return WriteLibraryText("GetRoughMap", library, buffer, size,
                            [&](const Library& lib, std::string& text) {
                                // The rule is the same as for the rough color: any which other
                                // than 1 gives 1 and leaves the buffer untouched.
                                text = lib.material.roughMap;
                                return IsOwnText("GetRoughMap", which);
                            });
}

} // extern "C"
