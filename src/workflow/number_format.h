#pragma once
// Decimal text for numbers shown to the operator and written into firmware source.
// Independent of the C and C++ global locales: the caller passes the decimal separator.

#include <string>
#include <string_view>

namespace ahrs {

// Fixed notation: the value rounded (ties away from zero) to at most `precision`
// significant digits and at most `decimals` digits after the separator, then written
// with exactly `decimals` digits after `separator`, without thousands separators.
// A value with more than `precision` digits before the separator is written in
// exponent notation instead ("1.23456789E+10"). A value that rounds to zero carries
// no sign. Values that are not finite are written as "n/a": never "nan" or "inf".
std::string FormatFixed(long double value, int precision, int decimals, std::string_view separator);

// The Rmax/Rmin format: 6 significant digits, 3 decimals, the operator's separator.
inline std::string FormatRatio(float ratio, std::string_view separator) {
  return FormatFixed(ratio, 6, 3, separator);
}

// A fraction as a percentage with one decimal: 0.0206 -> "2.1 %".
inline std::string FormatPercent(double fraction, std::string_view separator) {
  return FormatFixed(static_cast<long double>(fraction) * 100.0L, 6, 1, separator) + " %";
}

// Numbers on firmware source lines: 9 significant digits, 6 decimals, always a point.
inline std::string FormatSourceNumber(float value) { return FormatFixed(value, 9, 6, "."); }

}  // namespace ahrs
