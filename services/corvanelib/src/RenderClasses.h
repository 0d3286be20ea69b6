// The renderer material classes a material file may become, with their arguments.
//
// Four classes are built in, as the renderer documents them: "plastic", "matte", "metal" and
// "metallic-roughness". More can be registered at run time through the component entries.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The material's color, a vector argument of every built-in class. The files hold it as a
// display color; the renderer is handed it linear (see DisplayColor.h).
inline constexpr std::string_view kColorArgument = "color";

struct RenderArgumentRule {
    std::string name;
    std::string typeTag;                   // the value type the renderer takes
    std::vector<std::string> acceptedTags; // parameter type tags that may feed it
    std::string defaultValue;              // passed when the file gives none; empty: none
    bool required = false;
};

// An argument that new materials of the class expose as a parameter of their own.
struct RenderPin {
    std::string argument;
    std::string parameter; // "diffuse-map" becomes "DiffuseMap"
    std::string typeTag;
};

struct RenderClass {
    std::string name;
    std::vector<RenderArgumentRule> arguments;
    std::vector<RenderPin> pins;
    const RenderArgumentRule* Find(std::string_view argument) const;
};

class RenderClasses {
public:
    static RenderClasses& Instance();

    std::optional<RenderClass> Find(std::string_view name) const;
    // Adds a class with no arguments; true also when it exists already.
    bool Register(std::string_view name, std::string& error);
    // Adds or replaces an argument of a registered class.
    bool AddArgument(std::string_view className, std::string_view argument,
                     std::string_view typeTag, std::string_view defaultValue,
                     std::string& error);
    // Pins an argument: materials made new of the class get a parameter feeding it.
    bool AddPin(std::string_view className, std::string_view argument, std::string_view typeTag,
                std::string& error);
    // Back to the built-in classes.
    void Reset();

private:
    RenderClasses();
    RenderClass* FindLocked(std::string_view name);

    mutable std::mutex mutex_;
    std::vector<RenderClass> classes_;
};

// The type tags that may feed an argument of this type.
std::vector<std::string> AcceptedTags(std::string_view typeTag);
// The parameter name a pinned argument gets: "diffuse-map" gives "DiffuseMap".
std::string PinParameterName(std::string_view argument);

} // namespace corvane
