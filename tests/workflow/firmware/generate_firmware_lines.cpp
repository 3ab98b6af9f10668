// Writes the firmware lines of the fixture calibration, in both dialects, with and without
// the ellipsoid, into the folder given: the transcriptions of the firmware include them.
// Also writes the transcriptions of each generation's user-setup section (from the second
// folder) with the report's lines pasted in as the report says; when the report's
// instructions cannot be followed, the file says why in an #error, so the build stops there.
#include <fstream>
#include <iostream>

#include "fixture.h"
#include "paste.h"
#include "workflow/report.h"

namespace {

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const std::string& line : lines) out << line << '\n';
  if (!out) std::cerr << "cannot write " << path << '\n';
  return static_cast<bool>(out);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report's instructions for the fixture: the magnetometer's, then the board sensors'.
std::vector<std::string> ReportInstructions(ahrs::FirmwareDialect dialect, bool ellipsoid) {
  const ahrs::FirmwareCalibration c = ahrs::testing::FirmwareFixture(ellipsoid);
  std::vector<std::string> report = ahrs::MagnetometerInstructions(dialect, c);
  ahrs::BoardCalibration board;
  board.accelerometer = *c.accelerometer;
  board.gyroscope = *c.gyroscope;
  for (const std::string& line : ahrs::BoardReport(board, dialect)) report.push_back(line);
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_firmware_lines FOLDER SETUP_FOLDER\n";
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const std::string setups = std::string(argv[2]) + "/";
  using ahrs::FirmwareDialect;
  const struct {
    const char* file;
    const char* pasted;
    const char* setup;
    FirmwareDialect dialect;
    bool ellipsoid;
  } outputs[] = {
      {"define_ellipsoid.inc", "pasted_1_4_ellipsoid.inc", "user_setup_1_4.txt",
       FirmwareDialect::kDefine, true},
      {"define_standard.inc", "pasted_1_4_standard.inc", "user_setup_1_4.txt",
       FirmwareDialect::kDefine, false},
      {"variable_ellipsoid.inc", "pasted_1_5_ellipsoid.inc", "user_setup_1_5.txt",
       FirmwareDialect::kVariable, true},
      {"variable_standard.inc", "pasted_1_5_standard.inc", "user_setup_1_5.txt",
       FirmwareDialect::kVariable, false},
  };
  for (const auto& o : outputs) {
    const ahrs::FirmwareCalibration c = ahrs::testing::FirmwareFixture(o.ellipsoid);
    if (!WriteLines(folder + o.file, ahrs::MakeFirmwareLines(o.dialect, c).All())) return 1;
    std::vector<std::string> setup = ReadLines(setups + o.setup);
    if (setup.empty()) {
      std::cerr << "cannot read " << setups << o.setup << '\n';
      return 1;
    }
    if (const auto error =
            ahrs::testing::PasteAsInstructed(setup, ReportInstructions(o.dialect, o.ellipsoid))) {
      setup = {"#error \"" + std::string(o.pasted) +
               ": the report's instructions cannot be "
               "followed: " +
               *error + "\""};
    }
    if (!WriteLines(folder + o.pasted, setup)) return 1;
  }
  return 0;
}
