#pragma once
// A fake material library service for tests: it records every call with its arguments and
// answers as the test scripts it. Tests reach its state through the extra exported entry
// FakeCorvaneLibraryState of the loaded module (see FakeCorvaneModule below).

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace fake_cvn {

// The service's hook types (kept apart from its header, which the binding wraps).
using DragHook = void (*)(void* user, int32_t x, int32_t y, uint32_t kind, uint8_t* accept);
using DropHook = void (*)(void* user, int32_t x, int32_t y, const char* fileName);

struct Call {
    std::string name;              // the entry's name without "CorvaneLibrary"
    std::vector<std::string> args; // numbers in decimal, texts as they came

    // "name a b c"
    std::string Text() const {
        std::string text = name;
        for (const std::string& arg : args) text += " " + arg;
        return text;
    }
};

struct State {
    std::vector<Call> calls;

    // The entry (name without prefix) that raises a C++ exception instead of answering.
    std::string throwIn;

    uint32_t paletteHandle = 7;
    uint32_t libraryHandle = 11;
    uint32_t renderIdent = 21;

    // CorvaneLibrarySearchParameter: the result, the three texts it writes (cut to fit the
    // buffer sizes of its header) unless searchWrites is false, and the sub-library handle.
    int32_t searchResult = 1;
    bool searchWrites = true;
    std::string searchTexts[3] = {"@vc3", "1 1 1", "Color"};
    uint32_t subLibrary = 0;

    // CorvaneLibraryGetPreviewImageSize and CorvaneLibraryGetPreviewImage.
    int32_t previewSizeResult = 1;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    std::vector<uint32_t> previewPixels;

    // CorvaneLibraryGetRoughColor / GetRoughMap: the result and the bytes copied into the
    // buffer, cut to its size; a zero byte follows when there is room.
    int32_t roughColorResult = 0;
    std::string roughColor = "rough color text";
    int32_t roughMapResult = 0;
    std::string roughMap = "rough map text";

    // The hooks registered last.
    void* dragUser = nullptr;
    DragHook dragHook = nullptr;
    void* dropUser = nullptr;
    DropHook dropHook = nullptr;

    // Called when the module is unloaded (its state is destroyed).
    void (*onUnload)(void* user) = nullptr;
    void* onUnloadUser = nullptr;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (onUnload) onUnload(onUnloadUser);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Call& call : calls) texts.push_back(call.Text());
        return texts;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& call : calls) names.push_back(call.name);
        return names;
    }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const Call& c) { return c.name == name; }));
    }
    const Call* Last(const std::string& name) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
};

// Opens a fake module by path on the test's own account, so that its state can be scripted
// before the binding loads it and read after the binding has given it up. Release() drops
// the test's reference, leaving the binding's as the only one.
class FakeCorvaneModule {
public:
    explicit FakeCorvaneModule(const std::string& path)
        : module_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!module_) return;
        auto entry = reinterpret_cast<State* (*)()>(dlsym(module_, "FakeCorvaneLibraryState"));
        state_ = entry ? entry() : nullptr;
    }
    ~FakeCorvaneModule() { Release(); }
    FakeCorvaneModule(const FakeCorvaneModule&) = delete;
    FakeCorvaneModule& operator=(const FakeCorvaneModule&) = delete;

    bool Loaded() const { return state_ != nullptr; }
    State& operator*() const { return *state_; }
    State* operator->() const { return state_; }
    void Release() {
        if (module_) dlclose(module_);
        module_ = nullptr;
    }

    // Whether the module at path is still mapped in the process.
    static bool Mapped(const std::string& path) {
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module) dlclose(module);
        return module != nullptr;
    }

private:
    void* module_;
    State* state_ = nullptr;
};

} // namespace fake_cvn
