// The 1_4 firmware's correction step with its user-setup section as the report has it pasted
// (define lines, ellipsoid magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "pasted_1_4_ellipsoid.inc"
#define FIRMWARE_NAMESPACE firmware_1_4_pasted_ellipsoid
#include "firmware_1_4.inc"
