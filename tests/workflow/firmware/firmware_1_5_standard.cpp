// The 1_5 firmware's correction step with the generated variable lines (standard magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "variable_standard.inc"
#define FIRMWARE_NAMESPACE firmware_1_5_standard
#include "firmware_1_5.inc"
