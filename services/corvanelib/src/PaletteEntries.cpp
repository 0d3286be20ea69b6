// The palette entries: handles of palette widgets, used on the window thread only.
#include "CorvaneLib.h"

#include "EntrySupport.h"
#include "LockedHandleTable.h"
#include "Palette.h"
#include "ServiceState.h"

#include <QPointer>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// A QPointer becomes null when Qt destroys the widget with its parent, so the handle outlives the
// widget and lookups can report why it is gone.
struct PaletteSlot {
    QPointer<PaletteWidget> widget;
};

LockedHandleTable<PaletteSlot>& Palettes() {
    static LockedHandleTable<PaletteSlot> table(1);
    return table;
}

PaletteWidget* FindPalette(const char* entry, CvnPalette handle) {
    // Every palette entry checks the thread first and fails before touching the table.
    if (!OnWindowThread(entry)) return nullptr;
    PaletteSlot* slot = Palettes().Get(handle);
    if (!slot) {
        Report(entry, "no palette has the handle " + std::to_string(handle));
        return nullptr;
    }
    // A handle whose widget was destroyed stays in the table until ReleasePaletteForm removes it.
    if (!slot->widget) {
        Report(entry, "the palette's window was destroyed with its parent window");
        return nullptr;
    }
    return slot->widget;
}

// Runs an entry's body on the palette behind a handle; 0 for a bad handle.
template <class Body>
int32_t OnPalette(const char* entry, CvnPalette handle, Body body) {
    // Guard returns 0 as well when the body throws.
    return Guard(entry, int32_t(0), [&]() -> int32_t {
        PaletteWidget* widget = FindPalette(entry, handle);
        return widget ? body(*widget) : 0;
    });
}

} // namespace

extern "C" {

// ---- Palette ------------------------------------------------------------------------------

CVN_API CvnPalette CorvaneLibraryCreatePaletteForm(const char* libraryFolder) {
    constexpr const char* entry = "CreatePaletteForm";
    return Guard(entry, CvnPalette(0), [&]() -> CvnPalette {
        if (!NonNull(entry, libraryFolder, "the library folder")) return 0;
        if (!OnWindowThread(entry)) return 0;
        // One folder, or several, one a line; empty lines between them stand for none.
        std::vector<std::string> lines;
        // Splits at each newline and keeps empty pieces: "A\n\nB" gives A, "", B, and "A\n" gives
        // A, "".
        for (std::string_view text = libraryFolder;;) {
            const size_t end = text.find('\n');
            lines.emplace_back(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
        // With more than one line the empty ones are dropped, so the examples above become A, B
        // and A; "\n" leaves no line at all.
        if (lines.size() > 1)
            std::erase_if(lines, [](const std::string& line) { return line.empty(); });
        // Restores one empty line, so the widget always gets at least one folder.
        if (lines.empty()) lines.emplace_back();
        QStringList folders;
        for (const std::string& line : lines) {
            std::string folder = ResolveAgainstRoot(line);
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            folders << QString::fromStdString(folder);
        }
        auto* widget = new PaletteWidget(folders);
        auto slot = std::make_unique<PaletteSlot>();
        slot->widget = widget;
        const CvnPalette handle = Palettes().Add(std::move(slot));
        // Handle 0 means the table took no more slots; the widget is deleted and 0 returned.
        if (handle == 0) {
            delete widget;
            Report(entry, "too many palettes are open");
        }
        // A missing folder is only reported; the handle is returned all the same.
        for (const QString& folder : folders) {
            std::error_code ec;
            if (!fs::is_directory(folder.toStdString(), ec))
                Report(entry, "no library folder " + folder.toStdString() + "; the palette shows it empty");
        }
        return handle;
    });
}

CVN_API int32_t CorvaneLibraryReleasePaletteForm(CvnPalette palette) {
    constexpr const char* entry = "ReleasePaletteForm";
    return Guard(entry, 0, [&] {
        if (!OnWindowThread(entry)) return 0;
        // The slot leaves the table first, so the handle is invalid even while the widget's
        // deletion is deferred.
        std::unique_ptr<PaletteSlot> slot = Palettes().Remove(palette);
        if (!slot) {
            Report(entry, "no palette has the handle " + std::to_string(palette));
            return 0;
        }
        // When the widget was already destroyed with its parent, only the slot goes and the entry
        // still returns 1.
        if (PaletteWidget* widget = slot->widget) {
            if (!widget->DeferRelease()) delete widget;
        }
        return 1;
    });
}

CVN_API int32_t CorvaneLibraryShowPaletteForm(CvnPalette palette, uintptr_t parentWindow) {
    constexpr const char* entry = "ShowPaletteForm";
    return OnPalette(entry, palette, [&](PaletteWidget& widget) {
        // A handle of 0 is reported as no window, as is one QWidget::find cannot match in this
        // process.
        QWidget* parent = parentWindow ? QWidget::find(static_cast<WId>(parentWindow)) : nullptr;
        if (!parent) {
            Report(entry, "no window of this process has the handle " + std::to_string(parentWindow));
            return 0;
        }
        if (widget.parentWidget() != parent) {
            // The bounds are read before setParent and set again after it, once the widget is in
            // the new parent.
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
        // Width and height must lie from 0 to 100000; left and top are not checked.
        if (width < 0 || height < 0 || width > 100000 || height > 100000) {
            Report(entry, "bad size " + std::to_string(width) + " x " + std::to_string(height));
            return 0;
        }
        widget.setGeometry(left, top, width, height);
        // The flag makes ShowPaletteForm keep these bounds instead of filling the parent.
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
            // Whitespace around the number is allowed; text that is not a whole number and a size
            // out of range both get the same message.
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
        // The buffer is checked before the name is looked up, so a buffer without room fails for
        // every property.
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
            // An unknown name leaves an empty string in the buffer and returns 0.
            CopyText("", buffer, size);
            Report(entry, "no property \"" + property + "\"");
            return 0;
        }
        // Folder returns the folders one a line, and Dragging and SearchReady return "1" or "0".
        CopyText(value.toStdString(), buffer, size);
        return 1;
    });
}

} // extern "C"
