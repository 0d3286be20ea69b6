/*
 * Turns a name into a file stem: SafeFileStem walks it one UTF-8 character at a time with
 * SequenceLength, turns a malformed sequence or an Unsafe character into one dash merged with the
 * dashes and blanks before it, stops before kMaxStemBytes is passed, trims both ends and marks
 * device names found by ReservedOnWindows. FoldedName lowers ASCII letters only, and
 * ReservedOnWindows compares through it.
 */
#include "FileNames.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace corvane_import {

namespace {

// The length of the UTF-8 sequence at text[at], 0 when it is not a whole, shortest-form
// sequence of a character (surrogates refused).
size_t SequenceLength(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    // The lead byte gives the length: 0xE2 & 0xF0 is 0xE0, so 3; a continuation byte (0x80 to
    // 0xBF) or 0xF8 and above gives 0.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The mask keeps the lead's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // The least code for each length refuses overlong forms: C0 80 decodes to 0, below 0x80, so it
    // gives 0.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool Unsafe(std::string_view character)
{
    if (character.size() == 1) {
        unsigned char c = static_cast<unsigned char>(character[0]);
        return c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
    }
    // C1 control characters, U+0080 to U+009F.
    return character.size() == 2 && static_cast<uint8_t>(character[0]) == 0xC2 && static_cast<uint8_t>(character[1]) < 0xA0;
}

bool ReservedOnWindows(const std::string& stem)
{
    // The part before the first dot, blanks at its end dropped, is what Windows compares.
    std::string device = FoldedName(stem.substr(0, stem.find('.')));
    while (!device.empty() && device.back() == ' ')
        device.pop_back();
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    if (std::find(std::begin(kDevices), std::end(kDevices), device) != std::end(kDevices))
        return true;
    // COM0 to COM9 and LPT0 to LPT9: "com1.txt" becomes "com1" here and is reserved.
    return device.size() == 4 && (device.rfind("com", 0) == 0 || device.rfind("lpt", 0) == 0) && device[3] >= '0' &&
           device[3] <= '9';
}

bool Trimmed(char c)
{
    return c == '.' || c == ' ' || c == '-';
}

} // namespace

std::string SafeFileStem(const std::string& name)
{
    std::string stem;
    for (size_t at = 0; at < name.size();) {
        size_t length = SequenceLength(name, at);
        std::string_view character = length ? std::string_view(name).substr(at, length) : std::string_view("?");
        // A bad byte moves on by one so the next byte is tried as a lead.
        at += length ? length : 1;
        if (!length || Unsafe(character)) {
            // "a :b" keeps "a ", then ':' drops the blank and adds one dash, giving "a-b".
            while (!stem.empty() && (stem.back() == '-' || stem.back() == ' '))
                stem.pop_back();
            if (!stem.empty())
                stem += '-';
            continue;
        }
        // Whole characters only: the stem stops before one that would not fit.
        if (stem.size() + character.size() > kMaxStemBytes)
            break;
        stem += character;
    }
    size_t first = 0;
    while (first < stem.size() && Trimmed(stem[first]))
        ++first;
    stem.erase(0, first);
    while (!stem.empty() && Trimmed(stem.back()))
        stem.pop_back();
    if (!stem.empty() && ReservedOnWindows(stem)) {
        // With no dot find gives npos, so "CON" becomes "CON_" and "nul.txt" "nul_.txt".
        size_t dot = std::min(stem.find('.'), stem.size());
        stem = stem.substr(0, dot) + "_" + stem.substr(dot);
    }
    return stem;
}

std::string FoldedName(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace corvane_import
