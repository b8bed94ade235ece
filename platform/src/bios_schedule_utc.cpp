#include <ctime>

#include "platform/bios.h"

namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kWeekdays = 7;

// Bit of a weekday moved by a day: rotation[dayIndex + bit] with dayIndex 0
// for the day before, 1 for the same day and 2 for the day after; bit 0 and
// bit 6 wrap into each other.
constexpr uint8_t kWeekdayRotation[] = {64, 1, 2, 4, 8, 16, 32, 64, 1};
constexpr int kDayIndexMax = 2;
static_assert(sizeof(kWeekdayRotation) == kDayIndexMax + kWeekdays);

bool ConvertEntry(const ZELMBIOS_POWER_SCHED_ENTRY& local, int hours, int minutes, ZELMBIOS_POWER_SCHED_ENTRY* utc) {
    if (local.minute > 59 || local.hour > 23) return false;
    const int m = local.minute + minutes;
    const int carry = m < 0 ? -1 : m > 59 ? 1 : 0;
    const int e = local.hour + carry + hours + 24;
    const int dayIndex = e / 24;
    // A zone further than a day away would index past the rotation.
    if (e < 0 || dayIndex > kDayIndexMax) return false;
    utc->minute = static_cast<uint8_t>((m + 60) % 60);
    utc->hour = static_cast<uint8_t>(e % 24);
    utc->weekdays = 0;
    for (int bit = 0; bit < kWeekdays; ++bit) {
        if ((local.weekdays >> bit) & 1) utc->weekdays |= kWeekdayRotation[dayIndex + bit];
    }
    return true;
}

}  // namespace

namespace platform_detail {

bool BiosScheduleToUtc(const ZELMBIOS_POWER_SCHED& local, long offsetSeconds, ZELMBIOS_POWER_SCHED* pUtc) {
    if (pUtc == nullptr || local.count < 0 || local.count > kBiosScheduleMaxEntries) return false;
    // Both carry the offset's sign: UTC+5:30 moves entries by -5 h and -30 min.
    const long hours = offsetSeconds / kSecondsPerHour;
    const long minutes = offsetSeconds % kSecondsPerHour / 60;
    if (hours < -24 || hours > 24) return false;
    ZELMBIOS_POWER_SCHED utc{};
    utc.count = local.count;
    utc.enabled = local.enabled;
    for (int k = 0; k < local.count; ++k) {
        if (!ConvertEntry(local.entries[k], static_cast<int>(hours), static_cast<int>(minutes), &utc.entries[k])) {
            return false;
        }
    }
    *pUtc = utc;
    return true;
}

long BiosLocalZoneOffset() {
    tzset();
    const time_t now = time(nullptr);
    struct tm local {};
    long dst = 0;
    if (localtime_r(&now, &local) != nullptr && local.tm_isdst > 0) {
        // The same clock reading taken as standard time lies later by the
        // daylight-saving shift.
        local.tm_isdst = 0;
        const time_t standard = mktime(&local);
        if (standard != static_cast<time_t>(-1)) dst = static_cast<long>(standard - now);
    }
    return timezone - dst;
}

}  // namespace platform_detail
