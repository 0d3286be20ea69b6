/*
 * Keeps the registry of renderer classes. A process-wide instance starts with the built-in
 * classes, and Register, AddArgument and AddPin extend it at run time under one mutex. Find hands
 * out a copy, so callers hold nothing that a later push_back could move. Each class lists argument
 * rules (type, accepted parameter tags, default, required flag) and pins, which name the arguments
 * that new materials expose as parameters. Reset drops everything registered and restores the
 * built-ins.
 */
#include "RenderClasses.h"

#include "ParameterValues.h"

#include <algorithm>

namespace corvane {

// This is a linear search. The pointer points into arguments and is valid only while that vector
// is not changed.
const RenderArgumentRule* RenderClass::Find(std::string_view argument) const {
    for (const auto& rule : arguments)
        if (rule.name == argument) return &rule;
    return nullptr;
}

// A float argument also takes @int parameters and a texture argument also takes @str ones; any
// other type takes only itself.
std::vector<std::string> AcceptedTags(std::string_view typeTag) {
    if (typeTag == kTagFloat) return {std::string(kTagFloat), std::string(kTagInt)};
    if (typeTag == kTagTexture) return {std::string(kTagTexture), std::string(kTagString)};
    return {std::string(typeTag)};
}

// Each '-' or '_' is dropped and makes the next lowercase ASCII letter upper case, as is the first
// letter: "alpha_cutoff" gives "AlphaCutoff" and "ior" gives "Ior". All other characters are kept.
std::string PinParameterName(std::string_view argument) {
    std::string name;
    bool upper = true;
    for (char ch : argument) {
        if (ch == '-' || ch == '_') {
            upper = true;
            continue;
        }
        name += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
        upper = false;
    }
    return name;
}

namespace {

// Built-in rules have no default; only the required flag varies.
RenderArgumentRule Rule(std::string_view name, std::string_view tag, bool required = false) {
    return RenderArgumentRule{std::string(name), std::string(tag), AcceptedTags(tag), {},
                              required};
}

std::vector<RenderClass> BuiltIn() {
    // Every built-in class pins color under the parameter "Color", the name PinParameterName gives
    // for it, and color is the only argument marked required.
    const RenderPin color{std::string(kColorArgument), "Color", std::string(kTagVector3)};
    return {
        {"plastic",
         {Rule(kColorArgument, kTagVector3, true), Rule("specular", kTagFloat),
          Rule("roughness", kTagFloat), Rule("diffuse-map", kTagTexture)},
         {color}},
        {"matte",
         {Rule(kColorArgument, kTagVector3, true), Rule("diffuse-map", kTagTexture)},
         {color}},
        {"metal", {Rule(kColorArgument, kTagVector3, true), Rule("roughness", kTagFloat)}, {color}},
        {"metallic-roughness",
         {Rule(kColorArgument, kTagVector3, true), Rule("metallic", kTagFloat),
          Rule("roughness", kTagFloat), Rule("opacity", kTagFloat), Rule("base-map", kTagTexture),
          Rule("metal-rough-map", kTagTexture), Rule("normal-map", kTagTexture),
          Rule("normal-scale", kTagFloat), Rule("emission", kTagVector3),
          Rule("emission-map", kTagTexture), Rule("alpha-mode", kTagString),
          Rule("alpha-cutoff", kTagFloat), Rule("double-sided", kTagInt),
          Rule("map-offset", kTagVector3), Rule("map-rotation", kTagFloat),
          Rule("map-scale", kTagVector3), Rule("transmission", kTagFloat), Rule("ior", kTagFloat),
          Rule("thickness", kTagFloat), Rule("attenuation-color", kTagVector3),
          Rule("attenuation-distance", kTagFloat), Rule("clearcoat", kTagFloat),
          Rule("clearcoat-roughness", kTagFloat), Rule("specular", kTagFloat),
          Rule("specular-color", kTagVector3), Rule("sheen-color", kTagVector3),
          Rule("sheen-roughness", kTagFloat), Rule("sheen-color-map", kTagTexture),
          Rule("sheen-roughness-map", kTagTexture), Rule("base-map-offset", kTagVector3),
          Rule("base-map-rotation", kTagFloat), Rule("base-map-scale", kTagVector3),
          Rule("metal-rough-map-offset", kTagVector3), Rule("metal-rough-map-rotation", kTagFloat),
          Rule("metal-rough-map-scale", kTagVector3), Rule("normal-map-offset", kTagVector3),
          Rule("normal-map-rotation", kTagFloat), Rule("normal-map-scale", kTagVector3),
          Rule("emission-map-offset", kTagVector3), Rule("emission-map-rotation", kTagFloat),
          Rule("emission-map-scale", kTagVector3), Rule("sheen-color-map-offset", kTagVector3),
          Rule("sheen-color-map-rotation", kTagFloat), Rule("sheen-color-map-scale", kTagVector3),
          Rule("sheen-roughness-map-offset", kTagVector3), Rule("sheen-roughness-map-rotation", kTagFloat),
          Rule("sheen-roughness-map-scale", kTagVector3), Rule("clearcoat-normal-map", kTagTexture),
          Rule("clearcoat-normal-scale", kTagFloat), Rule("clearcoat-normal-map-offset", kTagVector3),
          Rule("clearcoat-normal-map-rotation", kTagFloat), Rule("clearcoat-normal-map-scale", kTagVector3)},
         {color}},
    };
}

bool ValidName(std::string_view name) {
    // Rejects empty names and names with control characters, blanks, tabs, ':' or '='.
    return !name.empty() && IsSingleLine(name) && name.find_first_of(" \t:=") == name.npos;
}

} // namespace

RenderClasses::RenderClasses() : classes_(BuiltIn()) {}

RenderClasses& RenderClasses::Instance() {
    // As a function-local static it is built once, on the first call, with thread-safe
    // initialisation guaranteed by the language.
    static RenderClasses instance;
    return instance;
}

// The class is copied out while the lock is held.
std::optional<RenderClass> RenderClasses::Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : classes_)
        if (c.name == name) return c;
    return std::nullopt;
}

// The caller must hold mutex_, and the pointer is valid only while it does.
RenderClass* RenderClasses::FindLocked(std::string_view name) {
    for (auto& c : classes_)
        if (c.name == name) return &c;
    return nullptr;
}

bool RenderClasses::Register(std::string_view name, std::string& error) {
    // The name is checked before locking. An existing class is left as it is and still reports
    // success.
    if (!ValidName(name)) {
        error = "a class name is one word without blanks, \":\" or \"=\"";
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!FindLocked(name)) classes_.push_back(RenderClass{std::string(name), {}, {}});
    return true;
}

bool RenderClasses::AddArgument(std::string_view className, std::string_view argument,
                                std::string_view typeTag, std::string_view defaultValue,
                                std::string& error) {
    if (!ValidName(argument)) {
        error = "an argument name is one word without blanks, \":\" or \"=\"";
        return false;
    }
    // @lib is refused along with unknown tags, since the renderer takes no material-file argument.
    if (!IsKnownTypeTag(typeTag) || typeTag == kTagLibrary) {
        error = "the renderer takes no argument of type \"" + std::string(typeTag) + "\"";
        return false;
    }
    // The default is checked against its type and then stored normalized: "0,5" for @flt is kept
    // as "0.5".
    if (!defaultValue.empty() && !CheckValue(typeTag, defaultValue, error)) return false;
    std::lock_guard lock(mutex_);
    RenderClass* c = FindLocked(className);
    if (!c) {
        error = "no class \"" + std::string(className) + "\" is registered";
        return false;
    }
    RenderArgumentRule rule{std::string(argument), std::string(typeTag),
                            AcceptedTags(typeTag),
                            NormalizeValue(typeTag, defaultValue), false};
    auto it = std::find_if(c->arguments.begin(), c->arguments.end(),
                           [&](const RenderArgumentRule& s) { return s.name == argument; });
    if (it != c->arguments.end()) {
        // A replacement keeps the old required flag, so redefining a built-in color argument
        // leaves it required.
        rule.required = it->required;
        *it = std::move(rule);
    } else {
        c->arguments.push_back(std::move(rule));
    }
    return true;
}

bool RenderClasses::AddPin(std::string_view className, std::string_view argument,
                           std::string_view typeTag, std::string& error) {
    if (!IsKnownTypeTag(typeTag)) {
        error = "unknown type tag \"" + std::string(typeTag) + "\"";
        return false;
    }
    std::lock_guard lock(mutex_);
    RenderClass* c = FindLocked(className);
    if (!c) {
        error = "no class \"" + std::string(className) + "\" is registered";
        return false;
    }
    // rule points into c->arguments, which is not changed below; only c->pins is.
    const RenderArgumentRule* rule = c->Find(argument);
    if (!rule) {
        error = "class \"" + std::string(className) + "\" has no argument \"" +
                std::string(argument) + "\"";
        return false;
    }
    // The pin's type must be one the argument accepts. An @int pin may feed a @flt argument, but a
    // @flt pin may not feed an @int argument.
    if (std::find(rule->acceptedTags.begin(), rule->acceptedTags.end(), typeTag) ==
        rule->acceptedTags.end()) {
        error = "parameters of type \"" + std::string(typeTag) + "\" cannot feed \"" +
                rule->name + "\" (" + rule->typeTag + ")";
        return false;
    }
    RenderPin pin{rule->name, PinParameterName(rule->name), std::string(typeTag)};
    // An argument has at most one pin; a new pin for the same argument replaces the old one.
    for (auto& existing : c->pins) {
        if (existing.argument == pin.argument) {
            existing = std::move(pin);
            return true;
        }
    }
    c->pins.push_back(std::move(pin));
    return true;
}
void RenderClasses::Reset() {
    std::lock_guard lock(mutex_);
    // Classes registered and arguments added since start are lost.
    classes_ = BuiltIn();
}

} // namespace corvane
