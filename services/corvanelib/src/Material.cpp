/*
 * Parses and writes the line-based material text. ParseMaterial runs a Parser over the text one
 * line at a time. The first line that is neither blank nor a comment must hold the magic word and
 * a version. Header keys follow, then parameter blocks and a single render block, each opened by
 * its keyword line. A parameter block is checked when the next block opens or the text ends, and
 * the render block is checked last against its class's argument rules. Values are normalized while
 * they are checked, and the caller's Material changes only on success. SerializeMaterial writes
 * the canonical layout back out.
 */
#include "Material.h"

#include "RenderClasses.h"

#include <charconv>

namespace corvane {

// Returns the first match. After parsing, names are unique, because OpenBlock refuses a repeated
// one.
Parameter* Material::FindParameter(std::string_view parameterName) {
    for (auto& p : parameters)
        if (p.name == parameterName) return &p;
    return nullptr;
}

// Reuses the non-const search, which only reads.
const Parameter* Material::FindParameter(std::string_view parameterName) const {
    return const_cast<Material*>(this)->FindParameter(parameterName);
}

// "= base" gives "base", "base" gives nullopt, and "=" gives an empty name that is still a
// reference.
std::optional<std::string_view> ParameterReference(std::string_view argumentValue) {
    if (argumentValue.empty() || argumentValue[0] != '=') return std::nullopt;
    return Trim(argumentValue.substr(1));
}

// Writes the canonical form, with no blank after "=", so CheckRender turns "= base" into "=base".
std::string ReferenceTo(std::string_view parameterName) { return "=" + std::string(parameterName); }

// Null both for a literal value and for a reference that names no parameter.
const Parameter* Material::ReferencedParameter(const RenderArgument& argument) const {
    const auto name = ParameterReference(argument.value);
    return name ? FindParameter(*name) : nullptr;
}

namespace {

// Holds references to the material being built and to the caller's error string. `line` is the
// 1-based number of the current line, raised before each Line call. `seenKeys` is reset for each
// block.
struct Parser {
    Material& m;
    std::string& error;
    int line = 0;
    enum class Block { Header, Parameter, Render } block = Block::Header;
    bool sawRender = false;
    std::vector<std::string> seenKeys; // keys of the current block

    // Always returns false, so a caller can write `return Fail(...)`.
    bool Fail(const std::string& reason) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    }

    bool FirstUse(std::string_view key) {
        for (const auto& k : seenKeys)
            if (k == key) return false;
        seenKeys.emplace_back(key);
        return true;
    }

    // Needs exactly two words. from_chars must consume the whole version word, and the version
    // must be at least 1: "1x" and "0" are refused, and a version above kFormatVersion gets its
    // own message. Setting m.version to a nonzero value is what moves Line past the magic line.
    bool Magic(std::string_view text) {
        const auto words = Words(text);
        if (words.size() != 2 || words[0] != kFormatMagic)
            return Fail("not a material file: it must begin with \"corvane-material 1\"");
        int version = 0;
        const auto [ptr, ec] =
            std::from_chars(words[1].data(), words[1].data() + words[1].size(), version);
        if (ec != std::errc() || ptr != words[1].data() + words[1].size() || version < 1)
            return Fail("bad format version " + Quote(words[1]));
        if (version > kFormatVersion)
            return Fail("format version " + std::to_string(version) +
                        " is newer than this service reads (" + std::to_string(kFormatVersion) +
                        ")");
        m.version = version;
        return true;
    }

    // Reached only with "parameter" or "render". A parameter name cannot start with "=", since
    // that marks a reference to a parameter.
    bool OpenBlock(std::string_view keyword, std::string_view rest) {
        seenKeys.clear();
        if (keyword == "parameter") {
            if (rest.empty()) return Fail("a parameter needs a name");
            if (rest[0] == '=') return Fail("a parameter name cannot begin with \"=\"");
            if (m.FindParameter(rest)) return Fail("parameter " + Quote(rest) + " given twice");
            m.parameters.push_back(Parameter{std::string(rest), {}, {}, {}, {}});
            block = Block::Parameter;
            return true;
        }
        if (sawRender) return Fail("only one render block is allowed");
        if (Words(rest).size() != 1) return Fail("a render block names one renderer material");
        if (!RenderClasses::Instance().Find(rest))
            return Fail("unknown renderer material " + Quote(rest));
        m.renderKind = std::string(rest);
        sawRender = true;
        block = Block::Render;
        return true;
    }

    // Does nothing outside a parameter block; inside one, m.parameters has at least one entry. It
    // requires a type and a value key, then normalizes the value. A range is allowed only for
    // numeric tags other than int and must hold two numbers.
    bool CloseParameter() {
        if (block != Block::Parameter) return true;
        Parameter& p = m.parameters.back();
        if (p.typeTag.empty()) return Fail("parameter " + Quote(p.name) + " has no type");
        if (!FirstUseCheck("value")) return Fail("parameter " + Quote(p.name) + " has no value");
        std::string why;
        if (!CheckValue(p.typeTag, p.value, why))
            return Fail("parameter " + Quote(p.name) + ": " + why);
        p.value = NormalizeValue(p.typeTag, p.value);
        if (!p.range.empty()) {
            double low, high;
            if (!IsNumericTag(p.typeTag) || p.typeTag == kTagInt)
                return Fail("parameter " + Quote(p.name) + ": only numbers have a range");
            if (!ParseRange(p.range, low, high))
                return Fail("parameter " + Quote(p.name) + ": a range is two numbers, low high");
            p.range = NormalizeValue(kTagFloat, p.range);
        }
        return true;
    }

    // Unlike FirstUse, this only looks the key up and records nothing.
    bool FirstUseCheck(std::string_view key) const {
        for (const auto& k : seenKeys)
            if (k == key) return true;
        return false;
    }

    // Duplicates are caught per block. The header and parameter blocks take fixed keys, while
    // render keys are accepted as they come and checked later in CheckRender.
    bool Key(std::string_view key, std::string_view value) {
        if (key.empty()) return Fail("a line needs a key before its \":\"");
        if (!FirstUse(key)) return Fail(Quote(key) + " given twice");
        switch (block) {
        case Block::Header:
            if (key == "name") m.name = value;
            else if (key == "preview") m.preview = value;
            else if (key == "rough-color") m.roughColor = value;
            else if (key == "rough-map") m.roughMap = value;
            else return Fail("unknown key " + Quote(key));
            return true;
        case Block::Parameter: {
            Parameter& p = m.parameters.back();
            if (key == "type") {
                if (!IsKnownTypeTag(value)) return Fail("unknown type tag " + Quote(value));
                p.typeTag = value;
            } else if (key == "value") p.value = value;
            else if (key == "description") p.description = value;
            else if (key == "range") p.range = value;
            else return Fail("unknown key " + Quote(key) + " in parameter " + Quote(p.name));
            return true;
        }
        case Block::Render:
            m.arguments.push_back(RenderArgument{std::string(key), std::string(value)});
            return true;
        }
        return true;
    }

    // Strips a trailing CR so files with CRLF line ends parse. The first word decides whether a
    // block opens: "parameter base" opens one, but "parameters: x" has the first word
    // "parameters:" and is read as a key line.
    bool Line(std::string_view raw) {
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const auto text = Trim(raw);
        if (text.empty() || text[0] == '#') return true;
        if (!IsSingleLine(text)) return Fail("control character in the text");
        if (m.version == 0) return Magic(text);
        const auto firstWord = text.substr(0, text.find_first_of(kBlanks));
        if (firstWord == "parameter" || firstWord == "render") {
            if (!CloseParameter()) return false;
            return OpenBlock(firstWord, Trim(text.substr(firstWord.size())));
        }
        const auto colon = text.find(':');
        if (colon == text.npos) return Fail("expected \"key: value\", found " + Quote(text));
        return Key(Trim(text.substr(0, colon)), Trim(text.substr(colon + 1)));
    }

    // Each argument must be known to the class and given only once. It is either a reference to a
    // parameter whose type is among the rule's accepted tags, or a literal that is valid for the
    // rule's type. Required arguments are checked after that.
    bool CheckRender() {
        if (!sawRender) return Fail("the file has no render block (is it cut short?)");
        const auto renderClass = RenderClasses::Instance().Find(m.renderKind);
        if (!renderClass) return Fail("unknown renderer material " + Quote(m.renderKind));
        std::vector<std::string_view> given;
        for (const auto& arg : m.arguments) {
            const RenderArgumentRule* rule = renderClass->Find(arg.name);
            if (!rule)
                return Fail(Quote(m.renderKind) + " takes no argument " + Quote(arg.name));
            for (auto g : given)
                if (g == arg.name) return Fail(Quote(arg.name) + " given twice");
            given.push_back(arg.name);
            std::string why;
            if (ParameterReference(arg.value)) {
                const Parameter* p = m.ReferencedParameter(arg);
                if (!p)
                    return Fail(Quote(arg.name) + " refers to no parameter: " + Quote(arg.value));
                bool accepted = false;
                for (const auto& tag : rule->acceptedTags) accepted |= tag == p->typeTag;
                if (!accepted)
                    return Fail(Quote(arg.name) + " takes " + rule->typeTag + ", parameter " +
                                Quote(p->name) + " is " + p->typeTag);
            } else if (!CheckValue(rule->typeTag, arg.value, why)) {
                return Fail(Quote(arg.name) + ": " + why);
            }
        }
        for (const auto& rule : renderClass->arguments) {
            if (!rule.required) continue;
            bool found = false;
            for (auto g : given) found |= g == rule.name;
            if (!found)
                return Fail(Quote(m.renderKind) + " needs the argument " + Quote(rule.name));
        }
        // Find cannot return null here, because the first loop has already refused unknown names.
        for (auto& arg : m.arguments) {
            if (const auto name = ParameterReference(arg.value))
                arg.value = ReferenceTo(*name);
            else
                arg.value = NormalizeValue(renderClass->Find(arg.name)->typeTag, arg.value);
        }
        return true;
    }

    // Resets the material, rejects oversized text and zero bytes, and strips a UTF-8 byte-order
    // mark. The loop runs while `pos <= size`, so a last line without a newline is still read.
    // "a\nb" gives the lines "a" and "b"; "a\n" gives "a" and an empty line, which is skipped.
    bool Run(std::string_view text) {
        m = Material{};
        m.version = 0;
        if (text.size() > kMaxMaterialFileSize) return Fail("the file is too large");
        if (text.find('\0') != text.npos) return Fail("the file holds a zero byte");
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::size_t pos = 0;
        while (pos <= text.size()) {
            auto end = text.find('\n', pos);
            if (end == text.npos) end = text.size();
            ++line;
            if (!Line(text.substr(pos, end - pos))) return false;
            pos = end + 1;
        }
        // A version of 0 here means the text held only blank and comment lines.
        if (m.version == 0) return Fail("the file is empty");
        if (!CloseParameter()) return false;
        if (m.name.empty()) return Fail("the material has no name");
        return CheckRender();
    }
};

} // namespace

bool ParseMaterial(std::string_view text, Material& material, std::string& error) {
    Material parsed;
    // Parses into a local Material, so a failed parse leaves the caller's material unchanged; only
    // the error is written.
    Parser parser{parsed, error, 0, Parser::Block::Header, false, {}};
    if (!parser.Run(text)) return false;
    material = std::move(parsed);
    return true;
}

// Optional header keys and ranges or descriptions are written only when they are not empty. Each
// block gets a blank line before it and its keys get a two-space indent, which Line trims away
// when the text is read back.
std::string SerializeMaterial(const Material& m) {
    std::string out;
    out += std::string(kFormatMagic) + " " + std::to_string(kFormatVersion) + "\n";
    out += "name: " + m.name + "\n";
    if (!m.preview.empty()) out += "preview: " + m.preview + "\n";
    if (!m.roughColor.empty()) out += "rough-color: " + m.roughColor + "\n";
    if (!m.roughMap.empty()) out += "rough-map: " + m.roughMap + "\n";
    for (const auto& p : m.parameters) {
        out += "\nparameter " + p.name + "\n";
        out += "  type: " + p.typeTag + "\n";
        out += "  value: " + p.value + "\n";
        if (!p.range.empty()) out += "  range: " + p.range + "\n";
        if (!p.description.empty()) out += "  description: " + p.description + "\n";
    }
    out += "\nrender " + m.renderKind + "\n";
    for (const auto& a : m.arguments) out += "  " + a.name + ": " + a.value + "\n";
    return out;
}

} // namespace corvane
