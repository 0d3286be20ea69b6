#include "Material.h"

#include "RenderClasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == text.npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Splits at blanks; empty pieces are skipped.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of(kBlanks, pos);
        if (pos == text.npos) break;
        auto end = text.find_first_of(kBlanks, pos);
        if (end == text.npos) end = text.size();
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

bool IsNumericTag(std::string_view tag) {
    return tag == kTagVector3 || tag == kTagFloat || tag == kTagInt;
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

} // namespace

bool IsKnownTypeTag(std::string_view tag) {
    return tag == kTagVector3 || tag == kTagFloat || tag == kTagInt || tag == kTagString ||
           tag == kTagTexture || tag == kTagLibrary;
}

bool IsSingleLine(std::string_view text) {
    for (unsigned char ch : text)
        if (ch < 0x20 && ch != '\t') return false;
    return true;
}

Parameter* Material::FindParameter(std::string_view parameterName) {
    for (auto& p : parameters)
        if (p.name == parameterName) return &p;
    return nullptr;
}

const Parameter* Material::FindParameter(std::string_view parameterName) const {
    return const_cast<Material*>(this)->FindParameter(parameterName);
}

namespace {

// A number's text in its parts: sign, whole digits, fraction digits, exponent.
struct NumberParts {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    long long exponent = 0; // held at +-1e15, far beyond any magnitude that can be read
};

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// An optional sign, digits with at most one decimal mark ("." or ","), one digit at least,
// then optionally "e" or "E", an optional sign and digits; nothing else.
bool SplitNumber(std::string_view text, NumberParts& parts) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) parts.negative = text[i++] == '-';
    std::size_t start = i;
    while (i < n && IsDigit(text[i])) ++i;
    parts.whole = text.substr(start, i - start);
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        start = ++i;
        while (i < n && IsDigit(text[i])) ++i;
        parts.fraction = text.substr(start, i - start);
    }
    if (parts.whole.empty() && parts.fraction.empty()) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        if (i == n || !IsDigit(text[i])) return false;
        for (; i < n && IsDigit(text[i]); ++i)
            parts.exponent = std::min(parts.exponent * 10 + (text[i] - '0'), 1000000000000000LL);
        if (negative) parts.exponent = -parts.exponent;
    }
    return i == n;
}

// For a number too far from 1 to be represented: whether it is too large rather than too
// small, that is whether its first significant digit stands for 1 or more.
bool IsTooLarge(const NumberParts& parts) {
    const auto first = parts.whole.find_first_not_of('0');
    if (first != std::string_view::npos)
        return parts.exponent + static_cast<long long>(parts.whole.size() - first) > 0;
    const auto firstInFraction = parts.fraction.find_first_not_of('0');
    return firstInFraction != std::string_view::npos &&
           parts.exponent - static_cast<long long>(firstInFraction) > 0;
}

} // namespace

bool ParseNumber(std::string_view text, double& number) {
    NumberParts parts;
    if (!SplitNumber(text, parts)) return false;
    // The number spelled for from_chars: "-", digits, "." and digits, "e" and the exponent.
    std::string plain = parts.negative ? "-" : "";
    plain += parts.whole.empty() ? std::string_view("0") : parts.whole;
    if (!parts.fraction.empty()) plain.append(".").append(parts.fraction);
    if (parts.exponent != 0) plain += "e" + std::to_string(parts.exponent);
    const char* begin = plain.data();
    const char* end = plain.data() + plain.size();
    // Numbers are single precision where they are typed in: what is too large for it is
    // refused, what is too small for it is taken as it reads (0 when too small even here).
    float single = 0;
    if (std::from_chars(begin, end, single).ec == std::errc::result_out_of_range &&
        IsTooLarge(parts))
        return false;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range) value = parts.negative ? -0.0 : 0.0;
    else if (ec != std::errc() || ptr != end) return false;
    number = value;
    return std::isfinite(number);
}

bool ParseNumbers(std::string_view text, double* numbers, int count) {
    const auto words = Words(text);
    if (static_cast<int>(words.size()) != count) return false;
    for (int i = 0; i < count; ++i)
        if (!ParseNumber(words[i], numbers[i])) return false;
    return true;
}

namespace {

bool ParseRange(std::string_view range, double& low, double& high) {
    double n[2];
    if (!ParseNumbers(range, n, 2) || n[0] > n[1]) return false;
    low = n[0];
    high = n[1];
    return true;
}

} // namespace

void ClampToRange(std::string_view range, double* numbers, int count) {
    double low, high;
    if (!ParseRange(range, low, high)) return;
    for (int i = 0; i < count; ++i) numbers[i] = std::fmin(std::fmax(numbers[i], low), high);
}

bool CheckValue(std::string_view typeTag, std::string_view value, std::string& error) {
    if (!IsSingleLine(value)) {
        error = "a value is one line of text";
        return false;
    }
    double n[3];
    if (typeTag == kTagVector3) {
        if (!ParseNumbers(value, n, 3)) {
            error = Quote(value) + " is not three numbers separated by blanks";
            return false;
        }
    } else if (typeTag == kTagFloat) {
        if (!ParseNumbers(value, n, 1)) {
            error = Quote(value) + " is not a number";
            return false;
        }
    } else if (typeTag == kTagInt) {
        const auto text = Trim(value);
        int whole = 0;
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        // One sign at most: from_chars takes a "-" but no "+".
        if (begin != end && *begin == '+' && ++begin != end && !IsDigit(*begin)) begin = end;
        const auto [ptr, ec] = std::from_chars(begin, end, whole);
        if (text.empty() || ec != std::errc() || ptr != end) {
            error = Quote(value) + " is not a whole number";
            return false;
        }
    } else if (typeTag == kTagTexture || typeTag == kTagLibrary) {
        if (Trim(value).empty()) {
            error = "a " + std::string(typeTag) + " value is a file path and cannot be empty";
            return false;
        }
    } else if (typeTag != kTagString) {
        error = "unknown type tag " + Quote(typeTag);
        return false;
    }
    return true;
}

std::string NormalizeValue(std::string_view typeTag, std::string_view value) {
    if (!IsNumericTag(typeTag)) return std::string(value);
    std::string result;
    for (auto word : Words(value)) {
        if (!result.empty()) result += ' ';
        for (char ch : word) result += ch == ',' ? '.' : ch;
    }
    return result;
}

namespace {

struct Parser {
    Material& m;
    std::string& error;
    int line = 0;
    enum class Block { Header, Parameter, Render } block = Block::Header;
    bool sawRender = false;
    std::vector<std::string> seenKeys; // keys of the current block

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

    bool FirstUseCheck(std::string_view key) const {
        for (const auto& k : seenKeys)
            if (k == key) return true;
        return false;
    }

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
            if (!arg.value.empty() && arg.value[0] == '=') {
                const auto* p = m.FindParameter(Trim(std::string_view(arg.value).substr(1)));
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
        for (auto& arg : m.arguments) {
            if (!arg.value.empty() && arg.value[0] == '=')
                arg.value = "=" + std::string(Trim(std::string_view(arg.value).substr(1)));
            else
                arg.value = NormalizeValue(renderClass->Find(arg.name)->typeTag, arg.value);
        }
        return true;
    }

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
        if (m.version == 0) return Fail("the file is empty");
        if (!CloseParameter()) return false;
        if (m.name.empty()) return Fail("the material has no name");
        return CheckRender();
    }
};

} // namespace

bool ParseMaterial(std::string_view text, Material& material, std::string& error) {
    Material parsed;
    Parser parser{parsed, error, 0, Parser::Block::Header, false, {}};
    if (!parser.Run(text)) return false;
    material = std::move(parsed);
    return true;
}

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
