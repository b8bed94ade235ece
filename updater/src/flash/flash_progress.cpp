/*
 * StartFlashProgress must run before each write, because ReportFlashProgress divides by the total
 * it sets. Callers then either add units or set unitsDone directly and report.
 */
#include "flash/flash_progress.h"

#include <algorithm>

#include "updater/progress.h"

namespace updater_flash {

namespace {

constexpr uint64_t kFirstValue = 60;
constexpr uint64_t kRange = 40;
constexpr uint64_t kLastValue = 100;
// 7.7 units per byte, as tenths, so the total is exact integer arithmetic.
constexpr uint64_t kTotalTenthsPerByte = 77;

}  // namespace

FlashProgress gFlashProgress;

void StartFlashProgress(uint64_t dataBytes) {
    gFlashProgress = FlashProgress{};
    // For 1000 data bytes the total is 1000 × 77 / 10 = 7700 units.
    gFlashProgress.unitsTotal = dataBytes * kTotalTenthsPerByte / 10;
}

void AdvanceFlashProgress(uint64_t units) {
    gFlashProgress.unitsDone += units;
    ReportFlashProgress();
}

void ReportFlashProgress() {
    const FlashProgress& p = gFlashProgress;
    // With 3850 of 7700 units done, the value is 60 + 40 × 3850 / 7700 = 80.
    const uint64_t value = p.unitsTotal == 0 ? kLastValue : kFirstValue + kRange * p.unitsDone / p.unitsTotal;
    UPDTSetProgress('P', static_cast<int>(std::min(value, kLastValue)));
}

}  // namespace updater_flash
