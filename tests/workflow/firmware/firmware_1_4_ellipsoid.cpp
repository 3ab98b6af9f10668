// The 1_4 firmware's correction step with the generated define lines (ellipsoid magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "define_ellipsoid.inc"
#define FIRMWARE_NAMESPACE firmware_1_4_ellipsoid
#include "firmware_1_4.inc"
