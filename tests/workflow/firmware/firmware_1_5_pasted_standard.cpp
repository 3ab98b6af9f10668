// The 1_5 firmware's correction step with its user-setup section as the report has it pasted
// (variable lines, standard magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "pasted_1_5_standard.inc"
#define FIRMWARE_NAMESPACE firmware_1_5_pasted_standard
#include "firmware_1_5.inc"
