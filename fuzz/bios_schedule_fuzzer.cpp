// The power-on schedule's conversion from local time to UTC over arbitrary
// records and zone offsets. Input: the offset (4 bytes, seconds west of
// UTC), then the 308-byte record (short input is zero-filled).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "fuzz_sandbox.h"
#include "platform/bios.h"

namespace {

using zelm::fuzz::Check;

// Seconds in a day; a valid schedule with an offset within plus or minus this bound must be
// accepted.
constexpr long kDay = 24 * 3600;

bool EntriesInRange(const ZELMBIOS_POWER_SCHED& s) {
    for (int k = 0; k < s.count; ++k) {
        if (s.entries[k].minute > 59 || s.entries[k].hour > 23) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t offset = 0;
    // At most the first 4 bytes, in host byte order; input shorter than that leaves the rest of
    // the offset zero.
    std::memcpy(&offset, data, std::min(size, sizeof(offset)));
    ZELMBIOS_POWER_SCHED local{};
    if (size > sizeof(offset)) {
        // The record follows the offset; the copy stops at the record's size and what is not
        // covered stays zero.
        std::memcpy(&local, data + sizeof(offset), std::min(size - sizeof(offset), sizeof(local)));
    }

    ZELMBIOS_POWER_SCHED utc{};
    const bool accepted = platform_detail::BiosScheduleToUtc(local, offset, &utc);
    // Valid means a count from 0 to kBiosScheduleMaxEntries with every used entry's hour 0..23 and
    // minute 0..59.
    const bool valid = local.count >= 0 && local.count <= kBiosScheduleMaxEntries && EntriesInRange(local);
    if (valid && offset >= -kDay && offset <= kDay) Check(accepted, "a valid schedule within a day is converted");
    if (!accepted) return 0;
    Check(valid, "only valid schedules are converted");
    Check(utc.count == local.count && utc.enabled == local.enabled, "count and enabled kept");
    Check(EntriesInRange(utc), "converted entries in range");
    for (int k = 0; k < kBiosScheduleMaxEntries; ++k) {
        const auto& in = local.entries[k];
        const auto& out = utc.entries[k];
        // Entries at or past count must come out all zero.
        if (k >= utc.count) {
            Check(out.minute == 0 && out.hour == 0 && out.weekdays == 0, "unused entries zero");
            continue;
        }
        Check(out.weekdays < 0x80, "weekday bit 7 stays clear");
        // Bit 7 of the input is masked before counting, so only the seven weekday bits have to be
        // matched.
        Check(std::popcount(out.weekdays) == std::popcount(static_cast<uint8_t>(in.weekdays & 0x7F)),
              "each weekday moves to exactly one weekday");
        // Local time plus the offset is UTC, modulo a day.
        const long localMinutes = in.hour * 60 + in.minute;
        const long utcMinutes = out.hour * 60 + out.minute;
        // Both divisions truncate toward zero, so the sign carries through: -5430 s gives -60 +
        // -30 = -90 minutes, and leftover seconds are dropped.
        const long offsetMinutes = offset / 3600 * 60 + offset % 3600 / 60;
        // The inner % can be negative, so 1440 is added before the outer %: local 00:30 (30),
        // offset -90, UTC 23:00 (1380) gives 30 - 90 - 1380 = -1440, and (0 + 1440) % 1440 = 0.
        Check(((localMinutes + offsetMinutes - utcMinutes) % 1440 + 1440) % 1440 == 0, "time moved by the offset");
    }
    return 0;
}
