/*
 * Converts a proxy's log of scene calls to a line-based text and back. Writing walks Proxy::Calls
 * in order and formats each call as one command line, marking integer arguments at identifier
 * positions with '#' so they can be told from plain integers. Reading splits the text into lines,
 * tokenizes each, checks the "lfscene 1" header and replays each command on a copy of the proxy
 * through ApplyLine, which maps the identifiers in the text to the ones the copy hands out.
 */
#include "SceneText.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace lf {

namespace {

// std::to_chars with no format writes the shortest text that reads back to the same double and
// ignores the locale; 64 characters leave room for any double.
void AppendNumber(std::string& out, double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Mirrors the escapes Tokens reads: quote and backslash get a backslash, newline and tab become \n
// and \t, other control bytes such as 0x01 become \x01, and bytes from 0x80 up pass unchanged.
void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

bool KindByName(const std::string& name, Kind* kind)
{
    for (Kind k : kKinds)
        if (name == KindName(k)) {
            *kind = k;
            return true;
        }
    return false;
}

// Splits a line into tokens: quoted texts (escapes resolved, kept with a leading quote
// mark so that they stay apart from other tokens) and runs of other characters.
std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // An unquoted token runs to the next space, tab or carriage return, so a quote mark inside
        // it, as in ab"c, stays part of it.
        if (c != '"') {
            size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string::npos)
                end = line.size();
            tokens.push_back(line.substr(i, end - i));
            i = end;
            continue;
        }
        std::string text = "\"";
        ++i;
        bool closed = false;
        while (i < line.size()) {
            char ch = line[i++];
            if (ch == '"') {
                closed = true;
                break;
            }
            if (ch != '\\') {
                text += ch;
                continue;
            }
            if (i >= line.size())
                break;
            char e = line[i++];
            if (e == 'n') text += '\n';
            else if (e == 't') text += '\t';
            else if (e == 'x' && i + 2 <= line.size()) {
                unsigned value = 0;
                auto r = std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
                if (r.ec != std::errc() || r.ptr != line.data() + i + 2)
                    throw Failure("a bad \\x escape in a text");
                text += static_cast<char>(value);
                i += 2;
            } else text += e;
        }
        if (!closed)
            throw Failure("a text is not closed");
        tokens.push_back(std::move(text));
    }
    return tokens;
}

double ParseNumber(const std::string& text)
{
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole token must be read and the value finite: 1e999 is out of range and 1.5x leaves
    // characters over, so both are refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
        throw Failure("a bad number " + Quote(text));
    return value;
}

int32_t ParseInt(const std::string& text)
{
    int32_t value = 0;
    // Integers must fit int32 and use the whole token, so 2.5 and 3000000000 are refused.
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw Failure("a bad integer " + Quote(text));
    return value;
}

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    // Empty text gives no parts, while empty pieces between commas are kept: "1,,2" gives three
    // parts, the middle one empty, which then fails as a number.
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

std::vector<double> ParseNumbers(const std::string& text, size_t multiple)
{
    std::vector<double> values;
    for (const std::string& part : SplitCommas(text))
        values.push_back(ParseNumber(part));
    // With multiple 3, "1,2,3,4" parses four numbers and is refused; empty text gives zero
    // numbers, which passes.
    if (values.size() % multiple != 0)
        throw Failure("an array whose length is not a multiple of " + std::to_string(multiple));
    return values;
}

// Tokens never yields an empty token, so token[0] is always readable; the first character picks
// the type, and lower-case 'v' is tested before the capital V3: and V2: forms.
ArgValue ParseValue(const std::string& token, const std::map<uint32_t, uint32_t>& ids)
{
    if (token[0] == '"')
        return token.substr(1);
    if (token[0] == 'i')
        return ParseInt(token.substr(1));
    if (token[0] == 'f')
        return ParseNumber(token.substr(1));
    if (token[0] == '#') {
        // A '#' reference is a file identifier translated through ids: with ids mapping 3 to 7,
        // "#3" becomes the integer 7 in the argument list.
        uint32_t id = static_cast<uint32_t>(ParseInt(token.substr(1)));
        auto it = ids.find(id);
        if (it == ids.end())
            throw Failure("element " + token + " was not made earlier in the text");
        return static_cast<int32_t>(it->second);
    }
    if (token[0] == 'v') {
        std::vector<double> v = ParseNumbers(token.substr(1), 3);
        if (v.size() != 3)
            throw Failure("a vector needs three numbers: " + Quote(token));
        return Vec3{v[0], v[1], v[2]};
    }
    if (token.rfind("V3:", 0) == 0) {
        std::vector<double> v = ParseNumbers(token.substr(3), 3);
        Vector3List list;
        for (size_t i = 0; i < v.size(); i += 3)
            list.push_back({v[i], v[i + 1], v[i + 2]});
        return list;
    }
    if (token.rfind("V2:", 0) == 0) {
        std::vector<double> v = ParseNumbers(token.substr(3), 2);
        Vector2List list;
        for (size_t i = 0; i < v.size(); i += 2)
            list.push_back({v[i], v[i + 1]});
        return list;
    }
    if (token.rfind("I:", 0) == 0) {
        IntList list;
        for (const std::string& part : SplitCommas(token.substr(2)))
            list.push_back(ParseInt(part));
        return list;
    }
    throw Failure("an unknown value " + Quote(token));
}

ArgList ParseArgs(const std::vector<std::string>& tokens, size_t first, const std::map<uint32_t, uint32_t>& ids)
{
    ArgList args;
    for (size_t i = first; i < tokens.size(); ++i)
        args.values.push_back(ParseValue(tokens[i], ids));
    return args;
}

uint32_t MappedId(const std::vector<std::string>& tokens, size_t index, const std::map<uint32_t, uint32_t>& ids)
{
    // The command must be followed by exactly one token, the file identifier, which is then
    // translated to the proxy's identifier.
    if (tokens.size() != index + 1)
        throw Failure(Quote(tokens[0]) + " takes one element identifier");
    auto it = ids.find(static_cast<uint32_t>(ParseInt(tokens[index])));
    if (it == ids.end())
        throw Failure("element " + tokens[index] + " was not made earlier in the text");
    return it->second;
}

void ApplyLine(Proxy& proxy, const std::vector<std::string>& t, std::map<uint32_t, uint32_t>& ids)
{
    const std::string& command = t[0];
    Kind kind;
    if (command == "new") {
        // t[3][0] is the quote mark Tokens keeps on quoted texts, so the type must be written in
        // quotes.
        if (t.size() < 4 || !KindByName(t[1], &kind) || t[3][0] != '"')
            throw Failure("\"new\" takes a kind, an identifier, a quoted type and the arguments");
        uint32_t fileId = static_cast<uint32_t>(ParseInt(t[2]));
        if (ids.count(fileId))
            throw Failure("element " + t[2] + " is made twice");
        // Arguments are parsed before the element is made and the mapping is stored only after
        // NewElement succeeds, so an element cannot refer to itself by '#'.
        ArgList args = ParseArgs(t, 4, ids);
        ids[fileId] = proxy.NewElement(kind, t[3].substr(1), &args);
    } else if (command == "add-object") {
        proxy.AddObject(MappedId(t, 1, ids));
    } else if (command == "light-on" || command == "light-off") {
        proxy.SetLight(MappedId(t, 1, ids), command == "light-on");
    } else if (command == "transform-begin") {
        // All sixteen numbers come in one comma-separated token, read row by row: the i-th number
        // goes to row i/4, column i%4.
        std::vector<double> m = t.size() == 2 ? ParseNumbers(t[1], 16) : std::vector<double>{};
        if (m.size() != 16)
            throw Failure("\"transform-begin\" takes 16 numbers");
        Mat4 matrix;
        for (int i = 0; i < 16; ++i)
            matrix.m[i / 4][i % 4] = m[i];
        proxy.TransformBegin(matrix);
    } else if (command == "transform-end") {
        proxy.TransformEnd();
    } else if (command == "radiosity") {
        ArgList args = ParseArgs(t, 1, ids);
        proxy.Radiosity(&args);
    } else {
        // Block commands are a kind name, a dash and begin or end, split at the last dash, so
        // "material-begin" gives the kind material; only the four block kinds pass.
        size_t dash = command.rfind('-');
        std::string suffix = dash == std::string::npos ? "" : command.substr(dash + 1);
        if (dash == std::string::npos || !KindByName(command.substr(0, dash), &kind) ||
            !(kind == Kind::Imager || kind == Kind::Material || kind == Kind::Interior || kind == Kind::Light) ||
            (suffix != "begin" && suffix != "end"))
            throw Failure("unknown command " + Quote(command));
        if (suffix == "begin") {
            proxy.Begin(kind, MappedId(t, 1, ids));
        } else {
            if (t.size() != 1)
                throw Failure(Quote(command) + " takes nothing");
            proxy.End(kind);
        }
    }
}

std::string FormatArgs(const ArgList& args, const std::vector<size_t>& identPositions)
{
    std::string out;
    for (size_t i = 0; i < args.values.size(); ++i) {
        if (i)
            out += ' ';
        const ArgValue& v = args.values[i];
        if (const std::string* s = std::get_if<std::string>(&v)) {
            AppendQuoted(out, *s);
        } else if (const int32_t* n = std::get_if<int32_t>(&v)) {
            // Integers at positions recorded as identifiers are written with '#', so reading them
            // back maps them to new identifiers instead of keeping the old numbers.
            bool ident = std::find(identPositions.begin(), identPositions.end(), i) != identPositions.end();
            out += (ident ? "#" : "i") + std::to_string(*n);
        } else if (const double* d = std::get_if<double>(&v)) {
            out += 'f';
            AppendNumber(out, *d);
        } else if (const Vec3* p = std::get_if<Vec3>(&v)) {
            out += 'v';
            AppendNumber(out, p->x);
            out += ',';
            AppendNumber(out, p->y);
            out += ',';
            AppendNumber(out, p->z);
        } else if (const Vector3List* a3 = std::get_if<Vector3List>(&v)) {
            out += "V3:";
            for (size_t k = 0; k < a3->size(); ++k) {
                if (k)
                    out += ',';
                AppendNumber(out, (*a3)[k].x);
                out += ',';
                AppendNumber(out, (*a3)[k].y);
                out += ',';
                AppendNumber(out, (*a3)[k].z);
            }
        } else if (const Vector2List* a2 = std::get_if<Vector2List>(&v)) {
            out += "V2:";
            for (size_t k = 0; k < a2->size(); ++k) {
                if (k)
                    out += ',';
                AppendNumber(out, (*a2)[k].x);
                out += ',';
                AppendNumber(out, (*a2)[k].y);
            }
        } else if (const IntList* ai = std::get_if<IntList>(&v)) {
            out += "I:";
            for (size_t k = 0; k < ai->size(); ++k) {
                if (k)
                    out += ',';
                out += std::to_string((*ai)[k]);
            }
        }
    }
    return out;
}

std::string FormatNewElement(Kind kind, uint32_t id, const std::string& type, const ArgList& args,
                             const std::vector<size_t>& identPositions)
{
    std::string line = std::string("new ") + KindName(kind) + " " + std::to_string(id) + " ";
    AppendQuoted(line, type);
    if (!args.values.empty())
        line += " " + FormatArgs(args, identPositions);
    return line;
}

std::string FormatTransformBegin(const Mat4& transform)
{
    std::string line = "transform-begin ";
    for (int i = 0; i < 16; ++i) {
        if (i)
            line += ',';
        AppendNumber(line, transform.m[i / 4][i % 4]);
    }
    return line;
}

} // namespace

std::string WriteSceneText(const Proxy& proxy)
{
    // The identifiers written are the proxy's own; ReadSceneText treats them as file identifiers
    // and maps them anew.
    std::string text = "lfscene 1\n";
    for (const SceneCall& call : proxy.Calls()) {
        switch (call.op) {
        case SceneCall::Op::NewElement: {
            const Element& e = *proxy.Find(call.id);
            text += FormatNewElement(e.kind, call.id, e.type, e.args, e.identPositions);
            break;
        }
        case SceneCall::Op::AddObject: text += "add-object " + std::to_string(call.id); break;
        case SceneCall::Op::LightOn: text += "light-on " + std::to_string(call.id); break;
        case SceneCall::Op::LightOff: text += "light-off " + std::to_string(call.id); break;
        case SceneCall::Op::Begin:
            text += std::string(KindName(call.kind)) + "-begin " + std::to_string(call.id);
            break;
        case SceneCall::Op::End: text += std::string(KindName(call.kind)) + "-end"; break;
        case SceneCall::Op::TransformBegin: text += FormatTransformBegin(call.transform); break;
        case SceneCall::Op::TransformEnd: text += "transform-end"; break;
        case SceneCall::Op::Radiosity:
            // Radiosity arguments are written with no identifier positions, so each integer in
            // them gets the i prefix.
            text += "radiosity" + std::string(call.args.values.empty() ? "" : " ") + FormatArgs(call.args, {});
            break;
        }
        text += "\n";
    }
    return text;
}

void ReadSceneText(Proxy& proxy, const std::string& text, const std::string& source)
{
    // Every line is applied to the copy, which replaces the proxy only after the last line; the
    // copy's image cache holds the same shared images as the original.
    Proxy copy = proxy;
    std::map<uint32_t, uint32_t> ids;
    size_t lineNo = 0, start = 0;
    bool header = false;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines are counted from 1, blank and comment lines included, so the number in a message
        // matches the line in the text.
        ++lineNo;
        try {
            std::vector<std::string> tokens = Tokens(line);
            // A line whose first token begins with '#' is a comment; a quoted first token begins
            // with a quote mark, so a quoted "#" is not taken for one.
            if (tokens.empty() || tokens[0][0] == '#')
                continue;
            // The first line that is not blank or a comment must be exactly "lfscene 1"; a command
            // before it is refused.
            if (!header) {
                if (tokens.size() != 2 || tokens[0] != "lfscene")
                    throw Failure("this is not a scene text (it must begin with \"lfscene 1\")");
                if (tokens[1] != "1")
                    throw Failure("scene text version " + tokens[1] + " is not supported");
                header = true;
                continue;
            }
            ApplyLine(copy, tokens, ids);
        } catch (const Failure& e) {
            throw Failure(source + ", line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    if (!header)
        throw Failure(source + ": this is not a scene text (it is empty)");
    proxy = std::move(copy);
}

} // namespace lf
