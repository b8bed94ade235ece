/*
 * Schedules the hardware to power on a minute or two from now, so that a poweroff acts like a
 * reboot. It first lets vomtd end, killing it if needed, and then reads the current time. That
 * time comes from the local clock on an installed system and from the BIOS hardware clock
 * otherwise. Finally it writes a one-entry daily schedule through the BIOS call.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

#include "platform/bios.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "platform/unique_fd.h"
#include "reboot/reboot_paths.h"
#include "updater/reboot.h"

namespace {

constexpr char kSourceName[] = "updater_reboot";
constexpr char kVomtdPidFile[] = "/var/run/vomtd.pid";
constexpr int kVomtdChecks = 5;
constexpr unsigned kAfterKillSeconds = 3;
constexpr uint8_t kEveryDay = 127;

struct ClockReading {
    int second, minute, hour;
};

// The hardware daemon holds the BIOS device: it must be gone first.
void LetVomtdEnd() {
    const int pid = KWORCProcPidFileRead(kVomtdPidFile);
    // A stale file may name the init process or, after a restart, us.
    if (pid <= 0 || pid == 1 || pid == getpid()) return;
    // Up to five checks a second apart, then SIGKILL, then three seconds for the device to be
    // released.
    for (int left = kVomtdChecks; left >= 1; --left) {
        if (KWORCProcAlive(pid) == 0) return;
        KWOR_SYSLOG(LOG_ERR, "Waiting for vomtd terminatation --- %d", left);
        sleep(1);
    }
    KWOR_SYSLOG(LOG_ERR, "Send SIGKILL to Vomtd");
    kill(pid, SIGKILL);
    sleep(kAfterKillSeconds);
}

bool ReadLocalTime(ClockReading* now) {
    const time_t t = time(nullptr);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return false;
    *now = {local.tm_sec, local.tm_min, local.tm_hour};
    return true;
}

bool ReadHardwareClock(ClockReading* now) {
    const platform_detail::UniqueFd bios(ZELMBiosOpen());
    if (!bios) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get device.");
        return false;
    }
    ZELMBIOS_CLOCK clock{};
    // A reading out of range would put the power-on at a time that never comes.
    if (ioctl(bios.get(), ZELMBIOS_IOCTL_CLOCK, &clock) < 0 || clock.second > 60 || clock.minute > 59 ||
        clock.hour > 23) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get current time.");
        return false;
    }
    *now = {clock.second, clock.minute, clock.hour};
    return true;
}

}  // namespace

int UPDTRebootSetNextPowerOn() {
    LetVomtdEnd();
    ClockReading now{};
    // The lead is one minute ahead on the hardware clock and two on local time.
    int lead = 1;
    if (updater_reboot::IsInstalledSystem()) {
        if (!ReadLocalTime(&now)) return -1;
        lead = 2;
    } else if (!ReadHardwareClock(&now)) {
        return -1;
    }
    // A reading past half a minute adds a minute more, so at least 30 seconds remain. For example,
    // 23:59:45 local gives minute 62, which becomes 00:02.
    int minute = now.minute + lead + (now.second > 29 ? 1 : 0);
    int hour = now.hour;
    if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    if (hour > 23) hour -= 24;
    ZELMBIOS_POWER_SCHED sched{};
    sched.count = 1;
    sched.enabled = 1;
    sched.entries[0] = {static_cast<uint8_t>(minute), static_cast<uint8_t>(hour), kEveryDay};
    if (ZELMExternalAutoPowerOnHwSet(&sched) < 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to set next power-on. please do it manually.");
        return -1;
    }
    return 0;
}
