/*
 * Parses and formats decimal numbers with a separator read once from the system locale, which can
 * be replaced afterwards. ParseFloat walks the user's text by hand, copying sign, digits, the
 * separator as '.', and the exponent into a plain string that std::from_chars converts to float.
 * StrToFloat and TryStrToFloat both rest on its three-way result, and FormatFixed goes the other
 * way through std::to_chars, swapping '.' for the current separator. The separator lives in one
 * function-local static that every function reads through Separator().
 */
#include "ui/Numbers.h"

#include "platform/Exception.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Returns a reference so SetDecimalSeparator can overwrite the value; the locale is read only on
// the first call, and a decimal point that is not one ASCII character falls back to '.'.
char& Separator() {
    static char separator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.size() == 1 && point.at(0).unicode() < 0x80 ? char(point.at(0).unicode())
                                                                 : '.';
    }();
    return separator;
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

enum class Parse { Ok, NoNumber, TooLarge };

// The power of ten that the first significant digit of a well-formed number stands for
// (sign, digits, '.', digits, exponent); the exponent is held at +-1e15. 0 for zero.
long long FirstDigitPower(const std::string& plain) {
    const size_t exponentAt = plain.find('e');
    long long exponent = 0;
    if (exponentAt != std::string::npos) {
        // Exponent digits accumulate with a cap of 1e15, so a very long exponent cannot overflow
        // long long.
        for (size_t i = exponentAt + 1; i < plain.size(); ++i)
            if (Digit(plain[i]))
                exponent = std::min(exponent * 10 + (plain[i] - '0'), 1000000000000000LL);
        // The character after 'e' always exists, because ParseFloat only writes 'e' when exponent
        // digits follow.
        if (plain[exponentAt + 1] == '-') exponent = -exponent;
    }
    const std::string mantissa = plain.substr(0, exponentAt);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    // A mantissa of only zeros has no significant digit and gives 0.
    if (first == std::string::npos) return 0;
    // Example: "0.0012e3" has the point at 1 and the first nonzero digit at 4, so place is -3 and
    // the result 0; "120.5" has place 2.
    const long long place = first < point ? static_cast<long long>(point - first) - 1
                                          : -static_cast<long long>(first - point);
    return exponent + place;
}

// Reads the whole text as a number; the result is rounded once, to single precision.
Parse ParseFloat(const std::string& text, float& value) {
    const char separator = Separator();
    // Only spaces count as blanks; a tab makes the text no number.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    std::string plain; // the number spelled for from_chars: sign, digits, '.', exponent
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        // A '+' is dropped because from_chars does not accept a leading plus.
        if (text[i] == '-') plain += '-';
        ++i;
    }
    // digits counts both sides of the separator, so ".5" and "5." are numbers but a lone separator
    // is not.
    size_t digits = 0;
    while (i < n && Digit(text[i])) plain += text[i++], ++digits;
    // Only the current separator is accepted; with ',' in use, "1.5" stops at '.' and fails the
    // end check.
    if (i < n && text[i] == separator) {
        plain += '.';
        ++i;
        while (i < n && Digit(text[i])) plain += text[i++], ++digits;
    }
    if (digits == 0) return Parse::NoNumber;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        size_t exponentDigits = 0;
        while (i < n && Digit(text[i])) plain += text[i++], ++exponentDigits;
        // An 'e' without exponent digits fails the whole text rather than ending the number before
        // the 'e'.
        if (exponentDigits == 0) return Parse::NoNumber;
    }
    while (i < n && text[i] == ' ') ++i;
    // Anything left after the trailing blanks fails, so the whole text must be the number.
    if (i != n) return Parse::NoNumber;

    float result = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    // from_chars reports out of range for both overflow and underflow, so FirstDigitPower tells
    // them apart: 1e39 has power 39 and is too large, while 1e-50 has power -50 and becomes a zero
    // keeping the sign.
    if (error == std::errc::result_out_of_range) {
        // Out of range either way: too large is an error, too small is zero.
        if (FirstDigitPower(plain) >= 0) return Parse::TooLarge;
        result = plain.front() == '-' ? -0.0f : 0.0f;
    } else if (error != std::errc() || end != plain.data() + plain.size()) {
        return Parse::NoNumber;
    }
    if (std::isinf(result)) return Parse::TooLarge;
    // value is written only on success, which is why TryStrToFloat leaves it untouched otherwise.
    value = result;
    return Parse::Ok;
}

} // namespace

char DecimalSeparator() { return Separator(); }

// Affects every later parse and format in the process.
void SetDecimalSeparator(char separator) { Separator() = separator; }

float StrToFloat(const std::string& text) {
    float value = 0;
    switch (ParseFloat(text, value)) {
    case Parse::Ok:
        return value;
    case Parse::TooLarge:
        throw platform::Exception("'" + text + "' is out of the range of a single-precision value");
    case Parse::NoNumber:
    default:
        throw platform::Exception("'" + text + "' is not a valid floating point value");
    }
}

bool TryStrToFloat(const std::string& text, float& value) {
    return ParseFloat(text, value) == Parse::Ok;
}

std::string FormatFixed(double value, int decimals) {
    // A conversion that does not fit the buffer gives "0"; with ',' as separator, 1.5 and 3
    // decimals give "1,500".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    for (char& c : text)
        if (c == '.') c = Separator();
    return text;
}

} // namespace ui
