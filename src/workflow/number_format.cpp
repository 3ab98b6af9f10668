#include "workflow/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ahrs {
namespace {

// Enough digits of the exact binary value that rounding at 9 significant digits can
// tell a real tie from a value just below or above it.
constexpr int kExactDigits = 60;

struct Decimal {
  std::string digits;  // significant digits, no leading zeros (empty for zero)
  int exponent = 0;    // value = 0.d1d2d3... * 10^exponent
  bool negative = false;
};

Decimal ToDecimal(long double value) {
  Decimal result;
  result.negative = std::signbit(value);
  long double magnitude = std::fabs(value);
  if (magnitude == 0.0L) return result;
  char buffer[kExactDigits + 32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                 std::chars_format::scientific, kExactDigits);
  (void)ec;  // the buffer is large enough for every long double
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = text.find('e');
  // Digits only: with MinGW, to_chars of a long double at a given precision goes through
  // the C library's printf, whose decimal point is the global locale's (a comma in German).
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') result.digits.push_back(text[i]);
  }
  result.exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return result;
}

// Keeps the digits down to the 10^lastExponent place, rounding ties away from zero.
void RoundAt(Decimal& d, int lastExponent) {
  if (d.digits.empty()) return;
  int keep = d.exponent - lastExponent;  // digits before the cut
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  bool roundUp = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (roundUp) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

char DigitAt(const Decimal& d, int position) {  // position 0 is the first significant digit
  return position >= 0 && position < static_cast<int>(d.digits.size())
             ? d.digits[static_cast<std::size_t>(position)]
             : '0';
}

std::string ExponentText(Decimal d, int precision, std::string_view separator) {
  RoundAt(d, d.exponent - precision);
  std::string text = d.negative ? "-" : "";
  text += DigitAt(d, 0);
  text += separator;
  for (int i = 1; i < precision; ++i) text += DigitAt(d, i);
  int exponent = d.exponent - 1;
  text += exponent < 0 ? "E-" : "E+";
  std::string exponentDigits = std::to_string(std::abs(exponent));
  if (exponentDigits.size() < 2) exponentDigits = "0" + exponentDigits;
  return text + exponentDigits;
}

}  // namespace

std::string FormatFixed(long double value, int precision, int decimals,
                        std::string_view separator) {
  if (!std::isfinite(value)) return "n/a";
  Decimal d = ToDecimal(value);
  if (!d.digits.empty() && d.exponent > precision) {
    return ExponentText(d, precision, separator);
  }
  RoundAt(d, std::max(d.exponent - precision, -decimals));
  if (d.exponent > precision) return ExponentText(d, precision, separator);  // 999999.9 -> 1E+06

  std::string text = (d.negative && !d.digits.empty()) ? "-" : "";
  if (d.exponent <= 0) {
    text += '0';
  } else {
    for (int i = 0; i < d.exponent; ++i) text += DigitAt(d, i);
  }
  if (decimals > 0) {
    text += separator;
    for (int i = 0; i < decimals; ++i) text += DigitAt(d, d.exponent + i);
  }
  return text;
}

}  // namespace ahrs
