#include "ParameterValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane {

bool IsNumericTag(std::string_view tag) {
    return tag == kTagVector3 || tag == kTagFloat || tag == kTagInt;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == text.npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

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

bool IsKnownTypeTag(std::string_view tag) {
    return tag == kTagVector3 || tag == kTagFloat || tag == kTagInt || tag == kTagString ||
           tag == kTagTexture || tag == kTagLibrary;
}

bool IsSingleLine(std::string_view text) {
    for (unsigned char ch : text)
        if (ch < 0x20 && ch != '\t') return false;
    return true;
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

bool ParseRange(std::string_view range, double& low, double& high) {
    double n[2];
    if (!ParseNumbers(range, n, 2) || n[0] > n[1]) return false;
    low = n[0];
    high = n[1];
    return true;
}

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

} // namespace corvane
