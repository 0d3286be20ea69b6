/*
 * Builds a new material of a renderer class: a parameter feeding each pinned argument, then
 * literal values for required arguments still unset, each from the class default or a start value
 * for its type.
 */
#include "NewMaterial.h"

namespace corvane {

namespace {

// The value an argument of this type starts from when its class gives no default; empty
// for texts and paths.
std::string StartValue(const RenderArgumentRule* rule, std::string_view typeTag) {
    // A class default wins; vectors start at kNewVector and floats and ints at kNewNumber, so a
    // float with no default starts at "0".
    if (rule && !rule->defaultValue.empty()) return rule->defaultValue;
    if (typeTag == kTagVector3) return std::string(kNewVector);
    if (typeTag == kTagFloat || typeTag == kTagInt) return std::string(kNewNumber);
    return {};
}

} // namespace

Material NewMaterial(const RenderClass& renderClass, std::string name) {
    Material m;
    m.name = std::move(name);
    m.renderKind = renderClass.name;
    for (const auto& pin : renderClass.pins) {
        // Such a pin gets neither parameter nor argument; a required one is filled by the loop
        // below with its default or an empty value.
        if (pin.typeTag == kTagTexture || pin.typeTag == kTagLibrary) continue; // no value yet
        Parameter p;
        p.name = pin.parameter;
        p.typeTag = pin.typeTag;
        p.value = StartValue(renderClass.Find(pin.argument), pin.typeTag);
        if (pin.typeTag == kTagVector3 && pin.argument == kColorArgument) p.range = kColorRange;
        m.arguments.push_back(RenderArgument{pin.argument, ReferenceTo(p.name)});
        m.parameters.push_back(std::move(p));
    }
    for (const auto& rule : renderClass.arguments) {
        if (!rule.required) continue;
        bool given = false;
        // Required arguments already fed by a parameter are left as they are.
        for (const auto& a : m.arguments) given |= a.name == rule.name;
        if (!given) m.arguments.push_back(RenderArgument{rule.name, StartValue(&rule, rule.typeTag)});
    }
    return m;
}

} // namespace corvane
