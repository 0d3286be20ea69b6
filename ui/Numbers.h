#pragma once
// Numbers as the user writes them: with the regional decimal separator.
#include <string>

namespace ui {

// The decimal separator in use, first taken from the user's locale.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Text to single precision: optional blanks, an optional sign, digits with the decimal
// separator, an optional exponent (e or E, optional sign, digits), optional blanks.
// Raises platform::Exception for an empty text, a text that is no number, or a number
// too large for single precision (a number too small becomes 0).
float StrToFloat(const std::string& text);
// The same without the error: false and value untouched when the text is no number.
bool TryStrToFloat(const std::string& text, float& value);

// value in fixed notation with `decimals` decimals and the decimal separator, the text of
// "%0.3f" for 3 decimals (0.500, 1.000, -2.250).
std::string FormatFixed(double value, int decimals = 3);

} // namespace ui
