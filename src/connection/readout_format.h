#pragma once
// Texts of the live readout over the 3D view.

#include <string>

namespace ahrs {

// One readout value: the value rounded to a whole number (halves away from zero), at most
// four significant digits, padded with blanks in front to at least four characters.
// Magnitudes of 9999.5 and more do not fit and are shown with an exponent and four
// significant digits ("1.235E+04"); a negative value that rounds to zero shows as "0".
std::string FormatReadoutValue(float value);

// "Y:" / "P:" / "R:" lines of mode Test.
std::string AttitudeReadout(float yaw, float pitch, float roll);
// "MagX:" / "MagY:" / "MagZ:" lines of mode Calibration.
std::string MagnetometerReadout(float x, float y, float z);
// Progress of a capture: an empty line, then the count and the percentage of the store's
// capacity, rounded to the nearest integer with ties to even.
std::string CaptureProgressText(int sampleCount);
// The share of directions a capture has covered, rounded to whole per cent: "71 % covered".
std::string CoverageText(double coverage);
// The progress of a running capture with its coverage: "\r\n2506 25%, 71 % covered".
std::string CaptureProgressText(int sampleCount, double coverage);
// The progress line of a capture that ended because the board went away: the count and
// percentage it reached, under a line saying that the capture stopped.
std::string CaptureStoppedText(int sampleCount);

}  // namespace ahrs
