#include "workflow/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace ahrs
