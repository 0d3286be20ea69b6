/*
 * Builds the renderer argument list for a material by walking its render class's rules in order.
 * Each rule takes the value the material's render block gives, either directly or through a
 * referenced parameter, or otherwise the class default. That value is then converted by the rule's
 * type. Material arguments that match no rule are never passed.
 */
#include "RenderArguments.h"

#include "DisplayColor.h"
#include "RenderClasses.h"

#include <cstdint>
#include <filesystem>

namespace corvane {

namespace fs = std::filesystem;

bool RendererArguments(const Library& library, std::vector<RendererArgument>& out,
                       std::string& error, std::vector<std::string>& notes) {
    const Material& m = library.material;
    const auto renderClass = RenderClasses::Instance().Find(m.renderKind);
    if (!renderClass) {
        error = "unknown renderer material \"" + m.renderKind + "\"";
        return false;
    }
    for (const auto& rule : renderClass->arguments) {
        std::string value;
        const Parameter* parameter = nullptr;
        bool given = false;
        // The loop has no break, so when a name repeats the last entry wins. parameter is reset on
        // each match, so a later literal drops an earlier reference and its range.
        for (const auto& arg : m.arguments) {
            if (arg.name != rule.name) continue;
            given = true;
            value = arg.value;
            parameter = nullptr;
            if (ParameterReference(arg.value)) {
                parameter = m.ReferencedParameter(arg);
                if (!parameter) {
                    error = "\"" + arg.name + "\" refers to no parameter";
                    return false;
                }
                value = parameter->value;
            }
        }
        if (!given) {
            // With neither a value nor a default the argument is not passed at all.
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
                // On failure out keeps the arguments already added.
                return false;
            }
            // Only values that come from a parameter are clamped, and this happens before the
            // color is made linear.
            if (parameter) ClampToRange(parameter->range, ra.numbers, count);
            // The file's colors are display colors; the renderer takes linear ones.
            if (count == 3 && rule.name == kColorArgument)
                for (double& component : ra.numbers) component = DisplayToLinear(component);
            ra.type = count == 3 ? RendererArgument::Type::Vector3 : RendererArgument::Type::Number;
        } else if (rule.typeTag == kTagInt) {
            double number = 0;
            // The bounds check keeps the cast to int32_t in range; "1e10" fails here.
            if (!ParseNumbers(value, &number, 1) || number < INT32_MIN || number > INT32_MAX) {
                error = "\"" + rule.name + "\" needs a whole number, not \"" + value + "\"";
                return false;
            }
            ra.integer = static_cast<int32_t>(number);
            ra.type = RendererArgument::Type::Integer;
        } else if (rule.typeTag == kTagTexture) {
            ra.text = library.Resolve(value);
            ra.type = RendererArgument::Type::String;
            std::error_code ec;
            if (!fs::is_regular_file(ra.text, ec)) {
                // Better the plain material than none at all.
                notes.push_back("the image " + ra.text + " for \"" + rule.name +
                                "\" does not exist; the material is made without it");
                // continue skips push_back, so the argument is left out.
                continue;
            }
        } else {
            // @str values, and values of any other tag, are passed as text unchanged.
            ra.text = value;
            ra.type = RendererArgument::Type::String;
        }
        out.push_back(std::move(ra));
    }
    return true;
}

} // namespace corvane
