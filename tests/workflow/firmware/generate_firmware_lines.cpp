// Writes the firmware lines of the fixture calibration, in both dialects, with and without
// the ellipsoid, into the folder given: the transcriptions of the firmware include them.
#include <fstream>
#include <iostream>

#include "fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_firmware_lines FOLDER\n";
    return 2;
  }
  using ahrs::FirmwareDialect;
  const struct {
    const char* file;
    FirmwareDialect dialect;
    bool ellipsoid;
  } outputs[] = {{"define_ellipsoid.inc", FirmwareDialect::kDefine, true},
                 {"define_standard.inc", FirmwareDialect::kDefine, false},
                 {"variable_ellipsoid.inc", FirmwareDialect::kVariable, true},
                 {"variable_standard.inc", FirmwareDialect::kVariable, false}};
  for (const auto& o : outputs) {
    std::ofstream out(std::string(argv[1]) + "/" + o.file);
    for (const std::string& line :
         ahrs::MakeFirmwareLines(o.dialect, ahrs::testing::FirmwareFixture(o.ellipsoid)).All()) {
      out << line << '\n';
    }
    if (!out) {
      std::cerr << "cannot write " << o.file << '\n';
      return 1;
    }
  }
  return 0;
}
