/*
 * Rewrites a material file's text in place: the text is split into lines that keep their ends,
 * then walked with a state for the header, a parameter block or the render block. Values of the
 * four header keys and of parameter value lines are replaced, emptied optional header keys are
 * dropped, and missing ones are added after the header; the result is parsed again and compared
 * with the edited material before it is accepted. SaveMaterial refuses when the file on disk
 * differs from the loaded text and otherwise hands the work to SaveLibrary; WriteNewMaterialFile
 * writes through an AtomicFile that may not replace an existing file.
 */
#include "MaterialText.h"

#include "SafeWrite.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// One line of the file, its end ("\n", "\r\n" or nothing) apart.
struct Line {
    std::string text;
    std::string end;
};

// One '\r' before each '\n' moves into the end: "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. A text
// ending in '\n' gives no empty last line; empty text gives no lines.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        Line line;
        if (end == std::string_view::npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            line.text = text.substr(pos, end - pos);
            line.end = "\n";
            pos = end + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r" + line.end;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line with its value replaced: what stands up to the colon and the blanks after it
// stays, and so do the blanks at its end.
std::string WithValue(const std::string& line, std::string_view value) {
    // For "  name:  Old  " and "New", start is at 'O' and last at 'd', giving "  name:  New  ".
    // Callers pass only lines whose key matched, so a colon is present.
    const std::size_t colon = line.find(':');
    std::size_t start = line.find_first_not_of(kBlanks, colon + 1);
    const std::size_t last = line.find_last_not_of(kBlanks);
    if (start == std::string::npos || start > last) {
        // An empty value: the new one follows the colon and a blank.
        return line.substr(0, colon + 1) + " " + std::string(value);
    }
    return line.substr(0, start) + std::string(value) + line.substr(last + 1);
}

// The trimmed text before the first colon; empty when there is none, which matches no header key
// nor "value".
std::string KeyOf(std::string_view text) {
    const auto colon = text.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(Trim(text.substr(0, colon)));
}

// Only what UpdateMaterialText sets is compared: header texts and each parameter's name and value,
// in order; b's values are normalized by type, a's are taken as parsed.
bool SameValues(const Material& a, const Material& b) {
    if (a.name != b.name || a.preview != b.preview || a.roughColor != b.roughColor ||
        a.roughMap != b.roughMap || a.parameters.size() != b.parameters.size())
        return false;
    for (std::size_t i = 0; i < a.parameters.size(); ++i)
        if (a.parameters[i].name != b.parameters[i].name ||
            a.parameters[i].value != NormalizeValue(b.parameters[i].typeTag, b.parameters[i].value))
            return false;
    return true;
}

} // namespace

bool UpdateMaterialText(std::string_view original, const Material& edited, std::string& out,
                        std::string& error) {
    std::string bom;
    // The byte order mark is set aside and written back first.
    if (original.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = original.substr(0, 3);
        original.remove_prefix(3);
    }
    std::vector<Line> lines = SplitLines(original);
    const std::string headerKeys[4] = {"name", "preview", "rough-color", "rough-map"};
    const std::string* headerValues[4] = {&edited.name, &edited.preview, &edited.roughColor,
                                          &edited.roughMap};
    bool seen[4] = {false, false, false, false};
    // Added lines use the end of the first line that has one.
    std::string newline = "\n";
    for (const Line& line : lines)
        if (!line.end.empty()) {
            newline = line.end;
            break;
        }

    std::vector<bool> drop(lines.size(), false);
    std::size_t headerEnd = 0; // the line after the header's last key line (or its magic)
    bool magic = false;
    enum class Block { Header, Parameter, Render } block = Block::Header;
    const Parameter* parameter = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view text = Trim(lines[i].text);
        // Blank and comment lines are kept untouched.
        if (text.empty() || text[0] == '#') continue;
        // The first meaningful line is taken as the magic and left as it is; the header ends after
        // it at least.
        if (!magic) {
            magic = true;
            headerEnd = i + 1;
            continue;
        }
        const auto firstWord = text.substr(0, text.find_first_of(kBlanks));
        if (firstWord == "parameter" || firstWord == "render") {
            block = firstWord == "render" ? Block::Render : Block::Parameter;
            parameter = nullptr;
            if (block == Block::Parameter) {
                const std::string_view name = Trim(text.substr(firstWord.size()));
                parameter = edited.FindParameter(name);
                // A parameter block the edited material lacks stops the update; parameters only in
                // edited are never added, so they would fail the read-back check.
                if (!parameter) {
                    error = "the edited material has no parameter " + Quote(name);
                    return false;
                }
            }
            continue;
        }
        const std::string key = KeyOf(text);
        if (block == Block::Header) {
            // The header's end moves past every key line in it, unknown keys too.
            headerEnd = i + 1;
            for (int k = 0; k < 4; ++k) {
                if (key != headerKeys[k]) continue;
                seen[k] = true;
                // Every line with a matching key is changed. An emptied preview, rough-color or
                // rough-map drops its line; k > 0 keeps the name line even when the name is empty.
                if (headerValues[k]->empty() && k > 0) drop[i] = true;
                else lines[i].text = WithValue(lines[i].text, *headerValues[k]);
            }
        } else if (block == Block::Parameter && parameter && key == "value") {
            // Only value lines of parameter blocks change; render lines stay as they are.
            lines[i].text = WithValue(lines[i].text, NormalizeValue(parameter->typeTag, parameter->value));
        }
    }
    if (!magic) {
        error = "the file is empty";
        return false;
    }
    std::string added;
    for (int k = 0; k < 4; ++k)
        if (!seen[k] && !headerValues[k]->empty()) added += headerKeys[k] + ": " + *headerValues[k] + newline;

    out = bom;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == headerEnd && !added.empty()) out += added;
        if (drop[i]) continue;
        out += lines[i].text + lines[i].end;
    }
    if (headerEnd == lines.size() && !added.empty()) {
        // The last line may lack its end; a line after it needs one.
        if (lines.back().end.empty()) out += newline;
        out += added;
    }

    Material check;
    std::string why;
    // Read-back check: what is written must parse and give the edited values.
    if (!ParseMaterial(out, check, why)) {
        error = "the changed material would not read back (" + why + ")";
        return false;
    }
    if (!SameValues(check, edited)) {
        error = "the changed material would not read back with its new values";
        return false;
    }
    return true;
}

bool SaveMaterial(const std::string& path, const std::string& loaded, Material& edited,
                  const PreviewImage* preview, std::string& error, std::string* written) {
    std::string now;
    if (!ReadTextFile(path, kMaxMaterialFileSize, now, error)) return false;
    // Any difference from the loaded text, even in bytes the edit would keep, refuses the save.
    if (now != loaded) {
        error = path + " was changed by another program since it was opened; nothing was "
                       "written (open it again to see that change)";
        return false;
    }
    Library library;
    library.path = AbsolutePath(path);
    library.loadedText = loaded;
    library.material = edited;
    // Only an image with a positive width counts as a preview to write.
    if (preview && preview->width > 0) {
        library.preview = *preview;
        library.previewChanged = true;
    }
    if (!SaveLibrary(library, error)) return false;
    // edited takes the saved material only after SaveLibrary succeeded.
    edited = std::move(library.material);
    if (written) *written = std::move(library.loadedText);
    return true;
}

bool WriteNewMaterialFile(const std::string& path, std::string_view text, std::string& error) {
    shared::AtomicFile file;
    shared::AtomicFile::Options options;
    options.replace = false;
    // Each step runs only while the previous gave 0; failure holds the first error code.
    int failure = file.Open(path, options);
    if (failure == 0) failure = file.Write(text);
    if (failure == 0) failure = file.Commit();
    if (failure == 0) return true;
    // EEXIST comes from a file already at the path, since replacing is off.
    error = failure == EEXIST ? "a file " + fs::path(path).filename().string() + " exists already"
                              : "cannot write " + path + ": " + std::strerror(failure);
    return false;
}

} // namespace corvane
