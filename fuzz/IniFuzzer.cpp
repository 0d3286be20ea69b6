// The ini editor: the input is an ini file and a write (section, key and value chosen from
// its first bytes). Whatever the file holds, a write changes only the value it writes or
// adds its line, every other key reads back as before, the written value reads back, and
// writing the same again changes no byte.
#include "FuzzSupport.h"

#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace {

// Names the writes use and the reads check; the seeds and the dictionary use them too.
const std::array<const char*, 4> kSections = {"Tavrel", "Other", "A", "tavrel"};
const std::array<const char*, 4> kKeys = {"CorvanePath", "Key", "A", "corvanepath"};

std::string_view Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// What reading gives for a value written as it stands: blanks trimmed, one pair of
// enclosing quotes taken off.
std::string AsRead(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

using Values = std::map<std::pair<int, int>, std::string>;

Values ReadAll(const platform::IniFile& ini) {
    Values values;
    for (int s = 0; s < static_cast<int>(kSections.size()); ++s)
        for (int k = 0; k < static_cast<int>(kKeys.size()); ++k)
            values[{s % 3, k % 3}] = ini.ReadString(kSections[s], kKeys[k], "\x01none");
    return values;
}

// The bytes that differ between two texts, as the span [from, to) of each.
struct Change {
    size_t from, oldTo, newTo;
};
Change Difference(const std::string& before, const std::string& after) {
    size_t p = 0;
    while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
    size_t s = 0;
    while (s < before.size() - p && s < after.size() - p &&
           before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    return {p, before.size() - s, after.size() - s};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: one byte choosing section and key, the value up to the first zero byte, the file.
    if (size < 1) return 0;
    const int section = data[0] & 3, key = (data[0] >> 2) & 3;
    const uint8_t* end = data + size;
    const uint8_t* zero = std::find(data + 1, end, 0);
    const std::string value(data + 1, zero);
    const std::string before(zero == end ? end : zero + 1, end);

    const std::string path = fuzz::Scratch() + "/Tavrel.ini";
    fuzz::WriteFile(path, before.data(), before.size());
    platform::IniFile ini(path);
    Values values = ReadAll(ini);

    try {
        ini.WriteString(kSections[section], kKeys[key], value);
    } catch (const platform::Exception&) {
        FUZZ_CHECK(value.find_first_of("\r\n") != std::string::npos, "only a value of more than one line is refused");
        FUZZ_CHECK(fuzz::ReadFile(path) == before, "a refused write changes nothing");
        return 0;
    }
    const std::string after = fuzz::ReadFile(path);

    // Untouched bytes: the change is one span, inside one line of the old text.
    const Change change = Difference(before, after);
    const std::string_view removed(before.data() + change.from, change.oldTo - change.from);
    FUZZ_CHECK(removed.find('\n') == std::string_view::npos, "the bytes of other lines stay", after);

    // Read-back: the written value, and every other value as it was.
    values[{section % 3, key % 3}] = AsRead(value);
    FUZZ_CHECK(ReadAll(ini) == values, "every key reads back", after);

    // A second write of the same value leaves the file as it is.
    ini.WriteString(kSections[section], kKeys[key], value);
    FUZZ_CHECK(fuzz::ReadFile(path) == after, "writing the same again changes no byte");
    return 0;
}
