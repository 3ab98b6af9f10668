#include "workflow/board_settings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "maths/extended.h"
#include "maths/linear_solver.h"
#include "workflow/number_format.h"
#include "workflow/still_intervals.h"

namespace ahrs {
namespace {

constexpr const char* kAxes = "xyz";
// What the defaults tell for certain: a board that resets forgets values sent with "#c", so
// they do not mean that it was never calibrated.
constexpr const char* kUncalibrated =
    ": not calibrated in the firmware's source, and no values sent since the board started";
constexpr const char* kAxisNames[3] = {"X", "Y", "Z"};

// Every number the board holds, with its `#p` name and print resolution (decimals).
struct Entry {
  std::string name;
  int decimals;
  std::function<float&(BoardSettings&)> value;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> list;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string axis = kAxisNames[k];
      list.push_back(
          {"ACCEL_" + axis + "_MIN", 2, [k](BoardSettings& s) -> float& { return s.accelMin[k]; }});
      list.push_back(
          {"ACCEL_" + axis + "_MAX", 2, [k](BoardSettings& s) -> float& { return s.accelMax[k]; }});
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string axis = kAxisNames[k];
      list.push_back(
          {"MAGN_" + axis + "_MIN", 2, [k](BoardSettings& s) -> float& { return s.magnMin[k]; }});
      list.push_back(
          {"MAGN_" + axis + "_MAX", 2, [k](BoardSettings& s) -> float& { return s.magnMax[k]; }});
    }
    for (std::size_t k = 0; k < 3; ++k) {
      list.push_back({"magn_ellipsoid_center[" + std::to_string(k) + "]", 4,
                      [k](BoardSettings& s) -> float& { return s.center[k]; }});
    }
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        list.push_back(
            {"magn_ellipsoid_transform[" + std::to_string(j) + "][" + std::to_string(k) + "]", 7,
             [j, k](BoardSettings& s) -> float& { return s.transform[j][k]; }});
      }
    }
    for (std::size_t k = 0; k < 3; ++k) {
      list.push_back({std::string("GYRO_AVERAGE_OFFSET_") + kAxisNames[k], 2,
                      [k](BoardSettings& s) -> float& { return s.gyroOffset[k]; }});
    }
    return list;
  }();
  return entries;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Arduino's print(float) writes these instead of digits; "ovf" for a value beyond what its
// 32-bit whole part holds, read back as a float that prints "ovf" again.
constexpr float kOverflowLimit = 4294967040.0f;
constexpr float kOverflowValue = 8589934592.0f;

bool ParseFloat(std::string_view text, float& value) {
  text = Trim(text);
  if (text.empty()) return false;
  if (text == "nan") {
    value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  if (text == "inf") {
    value = std::numeric_limits<float>::infinity();
    return true;
  }
  if (text == "ovf") {
    value = kOverflowValue;
    return true;
  }
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool NotANumber(float value) { return !std::isfinite(value) || std::fabs(value) > kOverflowLimit; }

// "[a,b,c]" into out[0..2].
bool ParseList(std::string_view text, float* out) {
  text = Trim(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  for (int k = 0; k < 3; ++k) {
    const std::size_t comma = text.find(',');
    if ((k < 2) != (comma != std::string_view::npos)) return false;
    if (!ParseFloat(text.substr(0, comma), out[k])) return false;
    text = k < 2 ? text.substr(comma + 1) : std::string_view{};
  }
  return true;
}

// "[[a,b,c],[d,e,f],[g,h,i]]"
bool ParseMatrix(std::string_view text, std::array<std::array<float, 3>, 3>& m) {
  text = Trim(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  text = text.substr(1, text.size() - 2);
  for (std::size_t row = 0; row < 3; ++row) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    if (!ParseList(text.substr(0, close + 1), m[row].data())) return false;
    text = text.substr(close + 1);
    if (row < 2) {
      if (text.empty() || text.front() != ',') return false;
      text.remove_prefix(1);
    }
  }
  return text.empty();
}

struct LineFit {
  bool determined = false;
  double slope = 0.0, intercept = 0.0;
};

// Least-squares line y = slope x + intercept; determined when x varies by more than
// `minimumSpread` (standard deviation).
LineFit FitLine(const FrameLog& xs, const FrameLog& ys, std::array<float, 3> RawFrame::*sensor,
                std::size_t axis, double minimumSpread) {
  LineFit fit;
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) return fit;
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += (xs[i].*sensor)[axis];
    my += (ys[i].*sensor)[axis];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = (xs[i].*sensor)[axis] - mx;
    sxx += dx * dx;
    sxy += dx * ((ys[i].*sensor)[axis] - my);
  }
  if (!(std::sqrt(sxx / static_cast<double>(n)) > minimumSpread)) return fit;
  fit.determined = true;
  fit.slope = sxy / sxx;
  fit.intercept = my - fit.slope * mx;
  return fit;
}

double MagnitudeSpread(const std::vector<double>& lengths) {
  if (lengths.size() < 2) return 0.0;
  double sum = 0.0, sumSq = 0.0;
  for (double l : lengths) {
    sum += l;
    sumSq += l * l;
  }
  const double n = static_cast<double>(lengths.size());
  const double mean = sum / n;
  return mean > 0.0 ? std::sqrt(std::max(0.0, sumSq / n - mean * mean)) / mean : 0.0;
}

double Length(const std::array<float, 3>& v) {
  return std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                   static_cast<double>(v[2]) * v[2]);
}

bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

float DecodeLittleEndianFloat(const unsigned char* in) {
  const std::uint32_t bits = std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) |
                             (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[3]} << 24);
  return std::bit_cast<float>(bits);
}

void DecodeFrame(const unsigned char* bytes, RawFrame& frame) {
  for (std::size_t k = 0; k < 3; ++k) {
    frame.accel[k] = DecodeLittleEndianFloat(bytes + 4 * k);
    frame.magn[k] = DecodeLittleEndianFloat(bytes + 12 + 4 * k);
    frame.gyro[k] = DecodeLittleEndianFloat(bytes + 24 + 4 * k);
  }
}

}  // namespace

SettingsParse ParseBoardSettings(std::string_view answer) {
  SettingsParse parse;
  BoardSettings& s = parse.settings;
  std::vector<std::string> missing;
  std::vector<bool> seen(Entries().size(), false);
  bool seenExtended = false, seenCenter = false, seenTransform = false;
  auto malformed = [&parse](std::string_view key, std::string_view value) {
    parse.status = SettingsParseStatus::kMalformed;
    parse.error = std::string(key) + ": \"" + std::string(value.substr(0, 60)) +
                  "\" is not what the board prints";
    return parse;
  };
  std::size_t pos = 0;
  while (pos < answer.size()) {
    std::size_t end = answer.find('\n', pos);
    if (end == std::string_view::npos) break;  // a line still arriving
    const std::string_view line = Trim(answer.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "MAGN_USE_EXTENDED") {
      if (Trim(value) != "true" && Trim(value) != "false") return malformed(key, value);
      s.magnUseExtended = Trim(value) == "true";
      seenExtended = true;
      ++parse.entries;
    } else if (key == "magn_ellipsoid_center") {
      if (!ParseList(value, s.center.data())) return malformed(key, value);
      seenCenter = true;
      ++parse.entries;
    } else if (key == "magn_ellipsoid_transform") {
      if (!ParseMatrix(value, s.transform)) return malformed(key, value);
      seenTransform = true;
      ++parse.entries;
    } else {
      const auto& entries = Entries();
      for (std::size_t e = 0; e < entries.size(); ++e) {
        if (entries[e].name != key) continue;
        if (!ParseFloat(value, entries[e].value(s))) return malformed(key, value);
        seen[e] = true;
        ++parse.entries;
      }
    }
  }
  for (std::size_t e = 0; e < Entries().size(); ++e) {
    const std::string& name = Entries()[e].name;
    if (!seen[e] && name.find('[') == std::string::npos) missing.push_back(name);
  }
  if (!seenExtended) missing.push_back("MAGN_USE_EXTENDED");
  if (!seenCenter) missing.push_back("magn_ellipsoid_center");
  if (!seenTransform) missing.push_back("magn_ellipsoid_transform");
  if (missing.empty()) {
    parse.status = SettingsParseStatus::kOk;
    return parse;
  }
  parse.error = "the board's settings lack ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    parse.error += (i == 0 ? "" : ", ") + missing[i];
  }
  return parse;
}

std::string BoardValueText(float value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return "inf";
  if (std::fabs(value) > kOverflowLimit) return "ovf";
  return FormatFixed(value, 9, decimals, ".");
}

std::vector<std::string> NotNumberEntries(const BoardSettings& settings) {
  std::vector<std::string> lines;
  BoardSettings copy = settings;
  for (const Entry& e : Entries()) {
    const float value = e.value(copy);
    if (NotANumber(value)) lines.push_back(e.name + ": " + BoardValueText(value, e.decimals));
  }
  return lines;
}

std::optional<std::string> FormatBoardNumber(float value) {
  // The parser gathers every digit in a 32-bit integer: 9 digits before the point at most.
  if (!std::isfinite(value) || std::fabs(value) >= 999999999.5f) return std::nullopt;
  // 12 decimals reach far below any calibration value's meaning; trailing zeros would
  // count towards the parser's limit, so they go.
  std::string text = FormatFixed(value, 9, 12, ".");
  if (text.find('E') != std::string::npos) return std::nullopt;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

BoardCommands MakeCalibrationCommands(const BoardSettings& now, const FirmwareCalibration& c) {
  BoardCommands out;
  out.expected = now;
  auto add = [&out](const std::string& command, float value, float& expected,
                    const std::string& name) {
    const std::optional<std::string> number = FormatBoardNumber(value);
    if (!number) {
      if (out.error.empty()) out.error = name + " cannot be sent: " + FormatFixed(value, 9, 6, ".");
      return;
    }
    out.commands.push_back("#c" + command + *number + "\n");
    std::from_chars(number->data(), number->data() + number->size(), expected);
  };
  if (c.hasAccelerometer()) {
    const AccelerometerCalibration& a = *c.accelerometer;
    for (std::size_t k = 0; k < 3; ++k) {
      add(std::string("a") + kAxes[k] + "m", a.min[k], out.expected.accelMin[k],
          std::string("ACCEL_") + kAxisNames[k] + "_MIN");
      add(std::string("a") + kAxes[k] + "M", a.max[k], out.expected.accelMax[k],
          std::string("ACCEL_") + kAxisNames[k] + "_MAX");
    }
  }
  if (c.magnetometerStandard) {  // switches the ellipsoid off
    const StandardCalibration& m = *c.magnetometerStandard;
    const float mins[3] = {m.minX, m.minY, m.minZ};
    const float maxs[3] = {m.maxX, m.maxY, m.maxZ};
    for (std::size_t k = 0; k < 3; ++k) {
      add(std::string("m") + kAxes[k] + "m", mins[k], out.expected.magnMin[k],
          std::string("MAGN_") + kAxisNames[k] + "_MIN");
      add(std::string("m") + kAxes[k] + "M", maxs[k], out.expected.magnMax[k],
          std::string("MAGN_") + kAxisNames[k] + "_MAX");
    }
    out.expected.magnUseExtended = false;
  }
  if (c.magnetometerEllipsoid) {  // switches it on
    const ExtendedCalibration& e = *c.magnetometerEllipsoid;
    for (std::size_t k = 0; k < 3; ++k) {
      add(std::string("c") + kAxes[k], e.center[k], out.expected.center[k],
          "magn_ellipsoid_center[" + std::to_string(k) + "]");
    }
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        add(std::string("t") + kAxes[j] + kAxisNames[k], e.transform[j][k],
            out.expected.transform[j][k],
            "magn_ellipsoid_transform[" + std::to_string(j) + "][" + std::to_string(k) + "]");
      }
    }
    out.expected.magnUseExtended = true;
  }
  if (c.hasGyroscope()) {
    for (std::size_t k = 0; k < 3; ++k) {
      add(std::string("g") + kAxes[k], c.gyroscope->offset[k], out.expected.gyroOffset[k],
          std::string("GYRO_AVERAGE_OFFSET_") + kAxisNames[k]);
    }
  }
  if (!out.error.empty()) out.commands.clear();  // all or nothing
  return out;
}

std::vector<std::string> SettingsMismatches(const BoardSettings& expected,
                                            const BoardSettings& readBack) {
  std::vector<std::string> lines;
  BoardSettings sent = expected;
  BoardSettings got = readBack;
  for (const Entry& e : Entries()) {
    const float a = e.value(sent);
    const float b = e.value(got);
    // Expected not a number: not sent, the board's own value kept (NotNumberEntries).
    if (NotANumber(a) && NotANumber(b)) continue;
    // The print rounds to its last decimal; float arithmetic in the board's parser and
    // printer adds a few units of the float's own resolution.
    const float tolerance = static_cast<float>(std::pow(10.0, -e.decimals)) + std::fabs(a) * 1e-6f;
    if (!(std::fabs(a - b) <= tolerance)) {
      lines.push_back(e.name + ": sent " + BoardValueText(a, e.decimals) + ", the board has " +
                      BoardValueText(b, e.decimals));
    }
  }
  if (expected.magnUseExtended != readBack.magnUseExtended) {
    lines.push_back(std::string("MAGN_USE_EXTENDED: sent ") +
                    (expected.magnUseExtended ? "true" : "false") + ", the board has " +
                    (readBack.magnUseExtended ? "true" : "false"));
  }
  return lines;
}

std::size_t CountValueMismatches(const std::vector<std::string>& mismatches) {
  return static_cast<std::size_t>(std::count_if(
      mismatches.begin(), mismatches.end(),
      [](const std::string& line) { return !line.starts_with("MAGN_USE_EXTENDED:"); }));
}

void DecodeBothFrame(const unsigned char* bytes, double t, RawFrame& raw, RawFrame& calibrated) {
  raw.t = calibrated.t = t;
  DecodeFrame(bytes, raw);
  DecodeFrame(bytes + 36, calibrated);
}

BoardCheck CheckBoard(const FrameLog& rawLog, const FrameLog& calibratedLog) {
  BoardCheck check;
  // Frames the board could not read, or saturated, say nothing about its calibration.
  // A board that holds a value that is not a number ("nan") computes calibrated readings
  // that are not numbers for that sensor alone: each sensor is recovered from the frames
  // whose calibrated readings of it are numbers.
  using Triple = std::array<float, 3>;
  auto numbers = [](const Triple& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
  };
  FrameLog raw, calibrated;                     // every usable frame, for the still moments
  std::array<FrameLog, 3> rawOf, calibratedOf;  // accelerometer, gyroscope, magnetometer
  constexpr Triple RawFrame::*kSensors[3] = {&RawFrame::accel, &RawFrame::gyro, &RawFrame::magn};
  const std::size_t n = std::min(rawLog.size(), calibratedLog.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!UsableFrame(rawLog[i])) continue;
    raw.push_back(rawLog[i]);
    calibrated.push_back(calibratedLog[i]);
    for (std::size_t sensor = 0; sensor < 3; ++sensor) {
      if (!numbers(calibratedLog[i].*kSensors[sensor])) continue;
      rawOf[sensor].push_back(rawLog[i]);
      calibratedOf[sensor].push_back(calibratedLog[i]);
    }
  }

  // Accelerometer: calibrated = (raw - OFFSET) * SCALE, so slope SCALE, intercept
  // -OFFSET * SCALE; a turned board moves each axis by tens of counts.
  check.accelDetermined = true;
  for (std::size_t k = 0; k < 3; ++k) {
    const LineFit line = FitLine(rawOf[0], calibratedOf[0], &RawFrame::accel, k, 5.0);
    if (!line.determined || !(line.slope != 0.0)) {
      check.accelDetermined = false;
      continue;
    }
    check.accelScale[k] = static_cast<float>(line.slope);
    check.accelOffset[k] = static_cast<float>(-line.intercept / line.slope);
    const double radius = kFirmwareGravity / line.slope;
    check.accelMin[k] = static_cast<float>(check.accelOffset[k] - radius);
    check.accelMax[k] = static_cast<float>(check.accelOffset[k] + radius);
  }
  if (check.accelDetermined) {
    check.accelDefaults = true;
    for (std::size_t k = 0; k < 3; ++k) {
      check.accelDefaults = check.accelDefaults &&
                            Near(check.accelMin[k], kDefaultAccelMin, 0.05f) &&
                            Near(check.accelMax[k], kDefaultAccelMax, 0.05f);
    }
  } else {
    check.accelOffset = check.accelScale = check.accelMin = check.accelMax = {};
  }

  // Gyroscope: calibrated = raw - offset, the same at rest or turning.
  const FrameLog& rawGyro = rawOf[1];
  if (!rawGyro.empty()) {
    std::array<double, 3> difference{};
    for (std::size_t i = 0; i < rawGyro.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        difference[k] += rawGyro[i].gyro[k] - calibratedOf[1][i].gyro[k];
      }
    }
    check.gyroDefaults = true;
    for (std::size_t k = 0; k < 3; ++k) {
      check.gyroOffset[k] = static_cast<float>(difference[k] / static_cast<double>(rawGyro.size()));
      check.gyroDefaults = check.gyroDefaults && std::fabs(check.gyroOffset[k]) < 0.005f;
    }
  }
  // What the board's calibration gives at rest.
  std::vector<double> stillLengths;
  const StillAnalysis still = FindStillIntervals(raw);
  std::size_t restFrames = 0;
  auto interval = still.intervals.begin();
  for (std::size_t i = 0; i < raw.size() && interval != still.intervals.end(); ++i) {
    while (interval != still.intervals.end() && raw[i].t >= interval->end) ++interval;
    if (interval == still.intervals.end() || raw[i].t < interval->start) continue;
    if (numbers(calibrated[i].accel)) stillLengths.push_back(Length(calibrated[i].accel));
    if (!numbers(calibrated[i].gyro)) continue;
    ++restFrames;
    for (std::size_t k = 0; k < 3; ++k) check.gyroMeanAtRest[k] += calibrated[i].gyro[k];
  }
  check.gyroDetermined = restFrames > 0;
  for (double& mean : check.gyroMeanAtRest)
    mean /= std::max<double>(1.0, static_cast<double>(restFrames));
  check.accelSpread = MagnitudeSpread(stillLengths);

  // Magnetometer: calibrated = M raw + d. Cross terms mean an ellipsoid: transform M,
  // centre -M^-1 d. Without them the per-axis lines are the standard min/max (100 / SCALE
  // either side of the offset).
  const FrameLog& rawMagn = rawOf[2];
  const FrameLog& calibratedMagn = calibratedOf[2];
  const std::size_t count = rawMagn.size();
  if (count >= 12) {
    ExtVector3 mean{};
    for (const RawFrame& f : rawMagn) {
      for (std::size_t k = 0; k < 3; ++k) mean[k] += f.magn[k];
    }
    for (long double& v : mean) v /= static_cast<long double>(count);
    ExtMatrix9 normal{};
    std::array<ExtVector9, 3> rhs{};
    for (std::size_t i = 0; i < count; ++i) {
      const long double x[3] = {rawMagn[i].magn[0] - mean[0], rawMagn[i].magn[1] - mean[1],
                                rawMagn[i].magn[2] - mean[2]};
      for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) normal[a][b] += x[a] * x[b];
        for (std::size_t j = 0; j < 3; ++j) rhs[j][a] += x[a] * calibratedMagn[i].magn[j];
      }
    }
    ExtMatrix3 spread3 = {{{normal[0][0], normal[0][1], normal[0][2]},
                           {normal[1][0], normal[1][1], normal[1][2]},
                           {normal[2][0], normal[2][1], normal[2][2]}}};
    const long double scale = (spread3[0][0] + spread3[1][1] + spread3[2][2]) / 3.0L;
    // Turned through enough directions: the raw spread is not flat along any axis.
    check.magnDetermined = scale > 0.0L && Determinant3(spread3) > 1e-6L * scale * scale * scale;
    if (check.magnDetermined) {
      ExtMatrix3 m{};
      ExtVector3 intercept{};
      for (std::size_t j = 0; j < 3; ++j) {
        ExtVector9 row{};
        SolveLinearSystem(3, normal, rhs[j], row);
        long double meanOut = 0.0L;
        for (const RawFrame& f : calibratedMagn) meanOut += f.magn[j];
        meanOut /= static_cast<long double>(count);
        intercept[j] = meanOut;
        for (std::size_t k = 0; k < 3; ++k) {
          m[j][k] = row[k];
          intercept[j] -= row[k] * mean[k];
        }
      }
      long double largestDiagonal = 0.0L, largestCross = 0.0L;
      for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 3; ++k) {
          (j == k ? largestDiagonal : largestCross) =
              std::max(j == k ? largestDiagonal : largestCross, std::fabs(m[j][k]));
        }
      }
      check.magnExtended = largestCross > 1e-4L * largestDiagonal;
      ExtMatrix3 inverse = m;
      InvertMatrix3(inverse);
      for (std::size_t j = 0; j < 3; ++j) {
        long double c = 0.0L;
        for (std::size_t k = 0; k < 3; ++k) {
          c -= inverse[j][k] * intercept[k];
          check.transform[j][k] = static_cast<float>(m[j][k]);
        }
        check.center[j] = static_cast<float>(c);
        if (!check.magnExtended && m[j][j] != 0.0L) {
          const long double offset = -intercept[j] / m[j][j];
          const long double half = 100.0L / m[j][j];
          check.magnMin[j] = static_cast<float>(offset - half);
          check.magnMax[j] = static_cast<float>(offset + half);
        }
      }
      check.magnDefaults = !check.magnExtended;
      for (std::size_t k = 0; k < 3; ++k) {
        check.magnDefaults = check.magnDefaults && Near(check.magnMin[k], kDefaultMagnMin, 0.05f) &&
                             Near(check.magnMax[k], kDefaultMagnMax, 0.05f);
      }
      std::vector<double> lengths;
      lengths.reserve(count);
      for (const RawFrame& f : calibratedMagn) lengths.push_back(Length(f.magn));
      check.magnSpread = MagnitudeSpread(lengths);
      const auto [shortest, longest] = std::minmax_element(lengths.begin(), lengths.end());
      if (*shortest > 0.0) check.magnRadiusRatio = *longest / *shortest;
    }
  }

  if (!check.accelDetermined) {
    check.notes.push_back("accelerometer: not determined: turn the board through all directions");
  } else if (check.accelDefaults) {
    check.notes.push_back(
        std::string("accelerometer: the firmware's defaults (MIN -250, MAX 250)") + kUncalibrated);
  }
  if (!check.gyroDetermined) {
    check.notes.push_back(
        "gyroscope: no still moments to measure it at rest: hold the board still for 2 s");
  }
  if (!rawGyro.empty() && check.gyroDefaults) {
    check.notes.push_back(std::string("gyroscope: the firmware's defaults (offsets 0)") +
                          kUncalibrated);
  }
  if (!check.magnDetermined) {
    check.notes.push_back("magnetometer: not determined: turn the board through all directions");
  } else if (check.magnDefaults) {
    check.notes.push_back(std::string("magnetometer: the firmware's defaults (MIN -600, MAX 600)") +
                          kUncalibrated);
  }
  return check;
}

}  // namespace ahrs
