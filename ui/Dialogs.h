#pragma once
// The message box and the folder chooser, behind an interface that tests replace.
#include <string>

namespace ui {

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A modal box with the text and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The standard error box: a modal box with the error's message.
    virtual void ShowError(const std::string& text) = 0;
    // The folder chooser: caption shown as its instruction text; it opens in startFolder
    // (the program's folder when that is empty) with no folder preselected, and lists files
    // beside the folders so that the user sees what a folder holds. True with the chosen
    // folder in path (the folder of a file chosen), or false with path empty on cancel.
    virtual bool SelectDirectory(const std::string& caption, std::string& path,
                                 const std::string& startFolder) = 0;
};

// The dialogs in use: the real ones unless SetDialogs replaced them.
IDialogs& Dialogs();
// Replaces the dialogs (not owned); nullptr restores the real ones.
void SetDialogs(IDialogs* dialogs);

inline void ShowMessage(const std::string& text) { Dialogs().ShowMessage(text); }
inline bool SelectDirectory(const std::string& caption, std::string& path,
                            const std::string& startFolder = {}) {
    return Dialogs().SelectDirectory(caption, path, startFolder);
}

} // namespace ui
