// The 1_4 firmware's correction step with its user-setup section as the report has it pasted
// (define lines, standard magnetometer).
#include "transcriptions.h"
#define FIRMWARE_LINES "pasted_1_4_standard.inc"
#define FIRMWARE_NAMESPACE firmware_1_4_pasted_standard
#include "firmware_1_4.inc"
