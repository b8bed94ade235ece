#include <sys/ioctl.h>

#include "platform/bios.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {
constexpr char kSourceName[] = "external_auto_power_on_hw_set";
}

int ZELMExternalAutoPowerOnHwSet(ZELMBIOS_POWER_SCHED* pSched) {
    if (pSched == nullptr || pSched->count < 0 || pSched->count > kBiosScheduleMaxEntries) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // Converted before the device is opened: a schedule that cannot be
    // converted opens nothing.
    ZELMBIOS_POWER_SCHED utc{};
    utc.count = pSched->count;
    utc.enabled = pSched->enabled;
    if (pSched->enabled != 0 &&
        !platform_detail::BiosScheduleToUtc(*pSched, platform_detail::BiosLocalZoneOffset(), &utc)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    const platform_detail::UniqueFd bios(ZELMBiosOpen());
    if (!bios) return -1;
    // A disabled schedule reaches the driver as the caller's own record, which
    // the driver may update; its report is "off" whatever the driver did.
    ZELMBIOS_POWER_SCHED* pSent = pSched->enabled == 0 ? pSched : &utc;
    if (ioctl(bios.get(), ZELMBIOS_IOCTL_POWER_SCHED, pSent) < 0) return -1;
    ZELMHwEventSend(utc.enabled != 0 ? kBiosEventScheduleOn : kBiosEventScheduleOff, 0, nullptr);
    return 0;
}
