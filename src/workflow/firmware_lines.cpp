#include "workflow/firmware_lines.h"

#include "workflow/number_format.h"

namespace ahrs {
namespace {

constexpr const char* kAxisNames[3] = {"X", "Y", "Z"};

std::string Define(const std::string& name, float value) {
  return "#define " + name + " ((float) " + FormatSourceNumber(value) + ")";
}

std::string Variable(const std::string& name, float value) {
  return "float " + name + " = " + FormatSourceNumber(value) + ";";
}

std::string Line(FirmwareDialect dialect, const std::string& name, float value) {
  return dialect == FirmwareDialect::kDefine ? Define(name, value) : Variable(name, value);
}

// "{a, b, c}"
std::string Braced(const float (&v)[3]) {
  return "{" + FormatSourceNumber(v[0]) + ", " + FormatSourceNumber(v[1]) + ", " +
         FormatSourceNumber(v[2]) + "}";
}

void AddMinMax(std::vector<std::string>& lines, FirmwareDialect dialect, const char* sensor,
               const float (&min)[3], const float (&max)[3]) {
  for (int k = 0; k < 3; ++k) {
    const std::string stem = std::string(sensor) + "_" + kAxisNames[k];
    lines.push_back(Line(dialect, stem + "_MIN", min[k]));
    lines.push_back(Line(dialect, stem + "_MAX", max[k]));
  }
}

// The 1.4 lines, exactly as the report has always written them.
void AddDefineMagnetometer(std::vector<std::string>& lines, const FirmwareCalibration& c) {
  if (c.magnetometerEllipsoid) {
    const ExtendedCalibration& e = *c.magnetometerEllipsoid;
    lines.push_back("#define CALIBRATION__MAGN_USE_EXTENDED true");
    lines.push_back("const float magn_ellipsoid_center[3] =");
    lines.push_back("\t{ " + FormatSourceNumber(e.center[0]) + ", " +
                    FormatSourceNumber(e.center[1]) + ", " + FormatSourceNumber(e.center[2]) +
                    " };");
    lines.push_back("const float magn_ellipsoid_transform[3][3] =   {");
    const char* rowEnds[3] = {" },", " },", " } };"};
    for (int row = 0; row < 3; ++row) {
      lines.push_back("\t{ " + FormatSourceNumber(e.transform[row][0]) + ",   " +
                      FormatSourceNumber(e.transform[row][1]) + ",   " +
                      FormatSourceNumber(e.transform[row][2]) + rowEnds[row]);
    }
  } else if (c.magnetometerStandard) {
    const StandardCalibration& s = *c.magnetometerStandard;
    AddMinMax(lines, FirmwareDialect::kDefine, "MAGN", {s.minX, s.minY, s.minZ},
              {s.maxX, s.maxY, s.maxZ});
  }
}

// 1.5.2 and later: every magnetometer name, as the firmware declares it. The min/max
// values stay meaningful when the ellipsoid is switched off; without a standard
// calibration they keep the firmware's defaults, without an ellipsoid its zeros.
void AddVariableMagnetometer(std::vector<std::string>& lines, const FirmwareCalibration& c) {
  if (!c.magnetometerEllipsoid && !c.magnetometerStandard) return;
  float min[3] = {kDefaultMagnMin, kDefaultMagnMin, kDefaultMagnMin};
  float max[3] = {kDefaultMagnMax, kDefaultMagnMax, kDefaultMagnMax};
  if (c.magnetometerStandard) {
    const StandardCalibration& s = *c.magnetometerStandard;
    min[0] = s.minX, min[1] = s.minY, min[2] = s.minZ;
    max[0] = s.maxX, max[1] = s.maxY, max[2] = s.maxZ;
  }
  AddMinMax(lines, FirmwareDialect::kVariable, "MAGN", min, max);
  const ExtendedCalibration e = c.magnetometerEllipsoid.value_or(ExtendedCalibration{});
  lines.push_back(std::string("boolean CALIBRATION__MAGN_USE_EXTENDED = ") +
                  (c.magnetometerEllipsoid ? "true" : "false") + ";");
  lines.push_back("float magn_ellipsoid_center[3] = " + Braced(e.center) + ";");
  lines.push_back("float magn_ellipsoid_transform[3][3] = {" + Braced(e.transform[0]) + ", " +
                  Braced(e.transform[1]) + ", " + Braced(e.transform[2]) + "};");
}

}  // namespace

const char* DialectName(FirmwareDialect dialect) {
  return dialect == FirmwareDialect::kDefine ? "define" : "variable";
}

std::optional<FirmwareDialect> ParseDialect(std::string_view name) {
  if (name == "define") return FirmwareDialect::kDefine;
  if (name == "variable") return FirmwareDialect::kVariable;
  return std::nullopt;
}

std::vector<std::string> FirmwareLines::All() const {
  std::vector<std::string> all;
  for (const std::vector<std::string>* group : {&accelerometer, &magnetometer, &gyroscope}) {
    if (group->empty()) continue;
    all.insert(all.end(), group->begin(), group->end());
    all.emplace_back();
  }
  return all;
}

FirmwareLines MakeFirmwareLines(FirmwareDialect dialect, const FirmwareCalibration& c) {
  FirmwareLines lines;
  if (dialect == FirmwareDialect::kDefine) {
    AddDefineMagnetometer(lines.magnetometer, c);
  } else {
    AddVariableMagnetometer(lines.magnetometer, c);
  }
  if (c.hasAccelerometer()) {
    const AccelerometerCalibration& a = *c.accelerometer;
    AddMinMax(lines.accelerometer, dialect, "ACCEL", {a.min[0], a.min[1], a.min[2]},
              {a.max[0], a.max[1], a.max[2]});
  }
  if (c.hasGyroscope()) {
    for (std::size_t k = 0; k < 3; ++k) {
      lines.gyroscope.push_back(Line(dialect, std::string("GYRO_AVERAGE_OFFSET_") + kAxisNames[k],
                                     c.gyroscope->offset[k]));
    }
  }
  return lines;
}

}  // namespace ahrs
