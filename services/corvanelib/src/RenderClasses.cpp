#include "RenderClasses.h"

#include "Material.h"

#include <algorithm>

namespace corvane {

const RenderArgumentSpec* RenderClass::Find(std::string_view argument) const {
    for (const auto& spec : arguments)
        if (spec.name == argument) return &spec;
    return nullptr;
}

std::vector<std::string> AcceptedTags(std::string_view typeTag) {
    if (typeTag == kTagFloat) return {std::string(kTagFloat), std::string(kTagInt)};
    if (typeTag == kTagTexture) return {std::string(kTagTexture), std::string(kTagString)};
    return {std::string(typeTag)};
}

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

RenderArgumentSpec Spec(std::string_view name, std::string_view tag, bool required = false) {
    return RenderArgumentSpec{std::string(name), std::string(tag), AcceptedTags(tag), {},
                              required};
}

std::vector<RenderClass> BuiltIn() {
    const RenderPin color{std::string(kColorArgument), "Color", std::string(kTagVector3)};
    return {
        {"plastic",
         {Spec(kColorArgument, kTagVector3, true), Spec("specular", kTagFloat),
          Spec("roughness", kTagFloat), Spec("diffuse-map", kTagTexture)},
         {color}},
        {"matte",
         {Spec(kColorArgument, kTagVector3, true), Spec("diffuse-map", kTagTexture)},
         {color}},
        {"metal", {Spec(kColorArgument, kTagVector3, true), Spec("roughness", kTagFloat)}, {color}},
    };
}

bool ValidName(std::string_view name) {
    return !name.empty() && IsSingleLine(name) && name.find_first_of(" \t:=") == name.npos;
}

} // namespace

RenderClasses::RenderClasses() : classes_(BuiltIn()) {}

RenderClasses& RenderClasses::Instance() {
    static RenderClasses instance;
    return instance;
}

std::optional<RenderClass> RenderClasses::Find(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : classes_)
        if (c.name == name) return c;
    return std::nullopt;
}

RenderClass* RenderClasses::FindLocked(std::string_view name) {
    for (auto& c : classes_)
        if (c.name == name) return &c;
    return nullptr;
}

bool RenderClasses::Register(std::string_view name, std::string& error) {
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
    if (!IsKnownTypeTag(typeTag) || typeTag == kTagLibrary) {
        error = "the renderer takes no argument of type \"" + std::string(typeTag) + "\"";
        return false;
    }
    if (!defaultValue.empty() && !CheckValue(typeTag, defaultValue, error)) return false;
    std::lock_guard lock(mutex_);
    RenderClass* c = FindLocked(className);
    if (!c) {
        error = "no class \"" + std::string(className) + "\" is registered";
        return false;
    }
    RenderArgumentSpec spec{std::string(argument), std::string(typeTag),
                            AcceptedTags(typeTag),
                            NormalizeValue(typeTag, defaultValue), false};
    auto it = std::find_if(c->arguments.begin(), c->arguments.end(),
                           [&](const RenderArgumentSpec& s) { return s.name == argument; });
    if (it != c->arguments.end()) {
        spec.required = it->required;
        *it = std::move(spec);
    } else {
        c->arguments.push_back(std::move(spec));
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
    const RenderArgumentSpec* spec = c->Find(argument);
    if (!spec) {
        error = "class \"" + std::string(className) + "\" has no argument \"" +
                std::string(argument) + "\"";
        return false;
    }
    if (std::find(spec->acceptedTags.begin(), spec->acceptedTags.end(), typeTag) ==
        spec->acceptedTags.end()) {
        error = "parameters of type \"" + std::string(typeTag) + "\" cannot feed \"" +
                spec->name + "\" (" + spec->typeTag + ")";
        return false;
    }
    RenderPin pin{spec->name, PinParameterName(spec->name), std::string(typeTag)};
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
    classes_ = BuiltIn();
}

} // namespace corvane
