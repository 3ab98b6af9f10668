#include "workflow/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace ahrs {
namespace {

struct FormatCase {
  long double value;
  int precision;
  int decimals;
  const char* separator;
  const char* expected;
};

TEST(FormatFixed, RoundsToDigitsAndSeparator) {
  const FormatCase cases[] = {
      // Firmware source numbers: 9 significant digits, 6 decimals, always a point.
      {-12.5L, 9, 6, ".", "-12.500000"},
      {1.0L, 9, 6, ".", "1.000000"},
      {0.0L, 9, 6, ".", "0.000000"},
      {-0.0L, 9, 6, ".", "0.000000"},   // no "-0.000000" in firmware source
      {-4e-7L, 9, 6, ".", "0.000000"},  // rounds to zero: no sign
      {-6e-7L, 9, 6, ".", "-0.000001"},
      {1234.56789L, 9, 6, ".", "1234.567890"},
      {123456789.0L, 9, 6, ".", "123456789.000000"},
      {1.5e10L, 9, 6, ".", "1.50000000E+10"},  // too many integer digits
      {0.000123456789L, 9, 6, ".", "0.000123"},
      // Ratios: 6 significant digits, 3 decimals, the operator's separator.
      {1.0234L, 6, 3, ".", "1.023"},
      {1.0234L, 6, 3, ",", "1,023"},
      {1.0625L, 6, 3, ".", "1.063"},  // an exact binary tie rounds up
      {0.0L, 6, 3, ",", "0,000"},
      {1234.5678L, 6, 3, ".", "1234.570"},
      {999999.9L, 6, 3, ".", "1.00000E+06"},  // carry into a seventh digit
      {9.9996L, 6, 3, ".", "10.000"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.precision, c.decimals, c.separator), c.expected)
        << "value " << static_cast<double>(c.value);
  }
}

TEST(FormatFixed, NeverWritesNanOrInf) {
  for (long double value :
       {std::numeric_limits<long double>::quiet_NaN(), std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity()}) {
    EXPECT_EQ(FormatFixed(value, 9, 6, "."), "n/a");
  }
}

TEST(FormatSourceNumber, KeepsPointWhateverTheSeparator) {
  EXPECT_EQ(FormatSourceNumber(-12.5f), "-12.500000");
  EXPECT_EQ(FormatRatio(1.5f, ","), "1,500");
}

// The operator's locale decides only the separator the caller passes in. A C library that
// formats through the global locale (the Windows C runtime does) must not slip a comma
// into the digits, nor lose digits after it.
TEST(FormatFixed, IgnoresTheGlobalLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* commaLocale = nullptr;
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "German_Germany.1252", "German", "de-DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      commaLocale = name;
      break;
    }
  }
  if (commaLocale == nullptr) {
    std::setlocale(LC_ALL, previous.c_str());
    GTEST_SKIP() << "no locale with a decimal comma on this system";
  }
  SCOPED_TRACE(commaLocale);
  EXPECT_EQ(FormatFixed(1234.56789L, 9, 3, "."), "1234.568");
  EXPECT_EQ(FormatFixed(-0.000123456L, 6, 6, "."), "-0.000123");
  EXPECT_EQ(FormatFixed(1.5e12L, 9, 6, "."), "1.50000000E+12");
  EXPECT_EQ(FormatSourceNumber(-64.030571f), "-64.030571");
  EXPECT_EQ(FormatRatio(1.2836194f, ","), "1,284");
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace ahrs
