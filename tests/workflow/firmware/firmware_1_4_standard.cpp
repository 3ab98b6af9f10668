// The 1_4 firmware's correction step with the generated define lines (standard magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "define_standard.inc"
#define FIRMWARE_NAMESPACE firmware_1_4_standard
#include "firmware_1_4.inc"
