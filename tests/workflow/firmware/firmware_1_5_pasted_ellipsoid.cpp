// The 1_5 firmware's correction step with its user-setup section as the report has it pasted
// (variable lines, ellipsoid magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "pasted_1_5_ellipsoid.inc"
#define FIRMWARE_NAMESPACE firmware_1_5_pasted_ellipsoid
#include "firmware_1_5.inc"
