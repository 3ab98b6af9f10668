// The 1_5 firmware's correction step with the generated variable lines (ellipsoid magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "variable_ellipsoid.inc"
#define FIRMWARE_NAMESPACE firmware_1_5_ellipsoid
#include "firmware_1_5.inc"
