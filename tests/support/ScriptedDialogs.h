#pragma once
// Dialogs for tests: the folder chooser answers from a script, and everything shown is
// recorded.

#include "ui/Ui.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

class ScriptedDialogs : public ui::IDialogs {
public:
    // The chooser's answers in order; nullopt (or none left) is a cancel.
    std::deque<std::optional<std::string>> answers;
    // Every message ("message <text>"), chooser ("chooser <caption>") and error
    // ("error <text>"), in order.
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    // The folder each chooser was asked to open in.
    std::vector<std::string> chooserFolders;

    void ShowMessage(const std::string& text) override {
        log.push_back("message " + text);
        messages.push_back(text);
    }
    void ShowError(const std::string& text) override {
        log.push_back("error " + text);
        errors.push_back(text);
    }
    bool SelectDirectory(const std::string& caption, std::string& path,
                         const std::string& startFolder) override {
        log.push_back("chooser " + caption + (path.empty() ? "" : " preset " + path));
        chooserFolders.push_back(startFolder);
        path.clear();
        if (answers.empty()) return false;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        path = *answer;
        return true;
    }
};
