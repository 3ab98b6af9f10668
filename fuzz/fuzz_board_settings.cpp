// Fuzz target: any bytes as a board's answer to `#p`, through the settings parser and the
// `#c` commands made from what it read. The parser must never crash and must read the same
// answer the same way twice; every value it read that can be sent goes out as a number the
// firmware's reader takes (fixed notation, no exponent, at most 9 digits) and reads back
// within the print's resolution; and a calibration sent to a board that applies the commands
// as the firmware does comes back through its `#p` print without a mismatch.
// Seeds: the firmware's print of its defaults and of a calibration, and answers mixed with
// stream bytes, cut short, with Windows or bare line ends, exponents and nan/ovf.

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/board_settings.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// Every number of the settings with its `#p` name and print resolution (decimals).
struct Value {
  std::string name;
  int decimals;
  std::function<float&(ahrs::BoardSettings&)> get;
};

std::vector<Value> Values() {
  std::vector<Value> values;
  const char* axes[3] = {"X", "Y", "Z"};
  for (std::size_t k = 0; k < 3; ++k) {
    values.push_back({std::string("ACCEL_") + axes[k] + "_MIN", 2,
                      [k](ahrs::BoardSettings& s) -> float& { return s.accelMin[k]; }});
    values.push_back({std::string("ACCEL_") + axes[k] + "_MAX", 2,
                      [k](ahrs::BoardSettings& s) -> float& { return s.accelMax[k]; }});
    values.push_back({std::string("MAGN_") + axes[k] + "_MIN", 2,
                      [k](ahrs::BoardSettings& s) -> float& { return s.magnMin[k]; }});
    values.push_back({std::string("MAGN_") + axes[k] + "_MAX", 2,
                      [k](ahrs::BoardSettings& s) -> float& { return s.magnMax[k]; }});
    values.push_back({"center " + std::to_string(k), 4,
                      [k](ahrs::BoardSettings& s) -> float& { return s.center[k]; }});
    for (std::size_t j = 0; j < 3; ++j) {
      values.push_back({"transform " + std::to_string(k) + std::to_string(j), 7,
                        [k, j](ahrs::BoardSettings& s) -> float& { return s.transform[k][j]; }});
    }
    values.push_back({std::string("GYRO_AVERAGE_OFFSET_") + axes[k], 2,
                      [k](ahrs::BoardSettings& s) -> float& { return s.gyroOffset[k]; }});
  }
  return values;
}

const std::vector<Value>& AllValues() {
  static const std::vector<Value> values = Values();
  return values;
}

bool SameSettings(ahrs::BoardSettings a, ahrs::BoardSettings b) {
  for (const Value& v : AllValues()) {
    if (std::bit_cast<std::uint32_t>(v.get(a)) != std::bit_cast<std::uint32_t>(v.get(b))) {
      return false;
    }
  }
  return a.magnUseExtended == b.magnUseExtended;
}

// The firmware's number reader: a sign, digits gathered in a 32-bit integer, a point that
// makes every later digit a tenth of the one before, in float arithmetic; it stops at the
// first other byte. `digitsOverflow` is set when the integer would overflow.
float FirmwareReadsNumber(std::string_view text, bool& digitsOverflow) {
  long long value = 0;
  bool negative = false, fraction = false;
  float scale = 1.0f;
  for (char c : text) {
    if (c == '-') {
      negative = true;
    } else if (c == '.') {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) digitsOverflow = true;
      if (fraction) scale *= 0.1f;
    } else {
      break;
    }
  }
  const float read = fraction ? static_cast<float>(value) * scale : static_cast<float>(value);
  return negative ? -read : read;
}

// The resolution a read-back is compared at (the parser's and SettingsMismatches' rule).
float Tolerance(float value, int decimals) {
  return static_cast<float>(std::pow(10.0, -decimals)) + std::fabs(value) * 1e-6f;
}

void CheckSendable(float value, int decimals, const std::string& name) {
  const std::optional<std::string> number = ahrs::FormatBoardNumber(value);
  if (!number) {
    if (std::isfinite(value) && std::fabs(value) < 1e8f) Fail("a plain value cannot be sent", name);
    return;
  }
  if (number->find_first_not_of("-0123456789.") != std::string::npos || number->empty()) {
    Fail("a #c number the firmware cannot read", name + " " + *number);
  }
  bool overflow = false;
  const float read = FirmwareReadsNumber(*number, overflow);
  if (overflow) Fail("a #c number with more digits than the firmware gathers", *number);
  if (!(std::fabs(read - value) <= Tolerance(value, decimals))) {
    Fail("a #c number reads back beyond the print's resolution", name + " " + *number);
  }
}

// A board that applies `#c` commands as the firmware does: the magnetometer's min/max switch
// the ellipsoid off, its centre and transform switch it on.
void Apply(const std::string& command, ahrs::BoardSettings& board) {
  if (command.size() < 5 || command.rfind("#c", 0) != 0 || command.back() != '\n') {
    Fail("a #c command of another form", command);
  }
  const char group = command[2];
  const std::size_t axis = static_cast<std::size_t>(command[3] - 'x');
  const bool detail = group == 'a' || group == 'm' || group == 't';
  if (axis > 2) Fail("a #c command for no axis", command);
  bool overflow = false;
  const float value =
      FirmwareReadsNumber(std::string_view(command).substr(detail ? 5 : 4), overflow);
  if (overflow) Fail("a #c number with more digits than the firmware gathers", command);
  const char which = detail ? command[4] : '\0';
  switch (group) {
    case 'a':
      (which == 'm' ? board.accelMin : board.accelMax)[axis] = value;
      break;
    case 'm':
      (which == 'm' ? board.magnMin : board.magnMax)[axis] = value;
      board.magnUseExtended = false;
      break;
    case 'c':
      board.center[axis] = value;
      board.magnUseExtended = true;
      break;
    case 't':
      board.transform[axis][static_cast<std::size_t>(which - 'X')] = value;
      board.magnUseExtended = true;
      break;
    case 'g':
      board.gyroOffset[axis] = value;
      break;
    default:
      Fail("a #c command of no group", command);
  }
}

std::string Printed(float value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

// The firmware's `#p` print of what it holds.
std::string PrintSettings(const ahrs::BoardSettings& s) {
  std::string out;
  const char* axes[3] = {"X", "Y", "Z"};
  for (std::size_t k = 0; k < 3; ++k) {
    out += std::string("ACCEL_") + axes[k] + "_MIN:" + Printed(s.accelMin[k], 2) + "\r\n";
    out += std::string("ACCEL_") + axes[k] + "_MAX:" + Printed(s.accelMax[k], 2) + "\r\n";
  }
  out += "\r\n";
  for (std::size_t k = 0; k < 3; ++k) {
    out += std::string("MAGN_") + axes[k] + "_MIN:" + Printed(s.magnMin[k], 2) + "\r\n";
    out += std::string("MAGN_") + axes[k] + "_MAX:" + Printed(s.magnMax[k], 2) + "\r\n";
  }
  out += "\r\nMAGN_USE_EXTENDED:" + std::string(s.magnUseExtended ? "true" : "false") + "\r\n";
  out += "magn_ellipsoid_center:[" + Printed(s.center[0], 4) + "," + Printed(s.center[1], 4) + "," +
         Printed(s.center[2], 4) + "]\r\n";
  out += "magn_ellipsoid_transform:[";
  for (std::size_t j = 0; j < 3; ++j) {
    out += std::string(j == 0 ? "[" : ",[") + Printed(s.transform[j][0], 7) + "," +
           Printed(s.transform[j][1], 7) + "," + Printed(s.transform[j][2], 7) + "]";
  }
  out += "]\r\n\r\n";
  for (std::size_t k = 0; k < 3; ++k) {
    out +=
        std::string("GYRO_AVERAGE_OFFSET_") + axes[k] + ":" + Printed(s.gyroOffset[k], 2) + "\r\n";
  }
  return out;
}

ahrs::FirmwareCalibration CalibrationOf(const ahrs::BoardSettings& s) {
  ahrs::FirmwareCalibration c;
  ahrs::AccelerometerCalibration a;
  a.min = s.accelMin;
  a.max = s.accelMax;
  c.accelerometer = a;
  ahrs::StandardCalibration m;
  m.minX = s.magnMin[0], m.maxX = s.magnMax[0];
  m.minY = s.magnMin[1], m.maxY = s.magnMax[1];
  m.minZ = s.magnMin[2], m.maxZ = s.magnMax[2];
  c.magnetometerStandard = m;
  if (s.magnUseExtended) {
    ahrs::ExtendedCalibration e;
    for (std::size_t j = 0; j < 3; ++j) {
      e.center[j] = s.center[j];
      for (std::size_t k = 0; k < 3; ++k) e.transform[j][k] = s.transform[j][k];
    }
    c.magnetometerEllipsoid = e;
  }
  ahrs::GyroscopeCalibration g;
  g.offset = s.gyroOffset;
  c.gyroscope = g;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const ahrs::SettingsParse first = ahrs::ParseBoardSettings(answer);
  const ahrs::SettingsParse second = ahrs::ParseBoardSettings(answer);
  if (first.status != second.status || first.error != second.error ||
      !SameSettings(first.settings, second.settings)) {
    Fail("one answer read two ways", first.error + " / " + second.error);
  }
  if ((first.status == ahrs::SettingsParseStatus::kOk) != first.error.empty()) {
    Fail("a status and its reason disagree", first.error);
  }
  if (first.status != ahrs::SettingsParseStatus::kOk) return 0;

  ahrs::BoardSettings read = first.settings;
  for (const Value& v : AllValues()) CheckSendable(v.get(read), v.decimals, v.name);

  // What was read, sent to a board holding the defaults, read back through its print.
  const ahrs::BoardCommands commands =
      ahrs::MakeCalibrationCommands(ahrs::BoardSettings{}, CalibrationOf(read));
  if (!commands.error.empty()) {
    if (!commands.commands.empty()) Fail("commands despite a value that cannot be sent", "");
    return 0;
  }
  ahrs::BoardSettings board;
  for (const std::string& command : commands.commands) Apply(command, board);
  const std::string printed = PrintSettings(board);
  const ahrs::SettingsParse back = ahrs::ParseBoardSettings(printed);
  if (back.status != ahrs::SettingsParseStatus::kOk)
    Fail("the board's print is refused", back.error);
  const std::vector<std::string> mismatches =
      ahrs::SettingsMismatches(commands.expected, back.settings);
  if (!mismatches.empty())
    Fail("a value sent came back otherwise", mismatches.front() + "\n" + printed);
  return 0;
}
