// The running progress of the flash write: units done against the units
// total, reported as 60 to 100 in phase 'P'. Erasing counts 5 units per
// byte, writing and verifying 1 each; the total is 7.7 units per byte of
// data, so values above 100 occur and are written as 100.
#pragma once

#include <cstdint>

namespace updater_flash {

struct FlashProgress {
    uint64_t unitsDone = 0;
    uint64_t unitsTotal = 0;
    uint64_t eraseUnits = 0;  // of completed erase passes
};

extern FlashProgress gFlashProgress;

// Starts a write of dataBytes bytes: every counter back to 0, the total set.
void StartFlashProgress(uint64_t dataBytes);

// Adds units to the units done and reports the value.
void AdvanceFlashProgress(uint64_t units);

// Reports 60 + 40 x done / total (100 when there is no total).
void ReportFlashProgress();

}  // namespace updater_flash
