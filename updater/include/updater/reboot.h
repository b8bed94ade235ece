// The updater standing in for "/sbin/reboot": a reboot becomes a power-off
// with the BIOS power-on schedule set a minute or two ahead, so the machine
// switches itself on again. Replace installs the substitution (the real
// program kept as "/sbin/reboot.bak"), restore removes it. Nothing of the
// update itself calls these.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

// The BIOS device's hardware clock.
struct ZELMBIOS_CLOCK {
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t unused[4];
};

static_assert(sizeof(ZELMBIOS_CLOCK) == 7);

inline constexpr unsigned long ZELMBIOS_IOCTL_CLOCK = 0xC0074B05;
static_assert(_IOWR('K', 0x05, ZELMBIOS_CLOCK) == ZELMBIOS_IOCTL_CLOCK);

// Entry of a program started as "reboot" (szArgv0's base name): sets the
// next power-on, then runs "/sbin/poweroff". 1 when the base name is not
// "reboot" (nothing done); -1 for NULL or when the power-on could not be
// set (the machine keeps running); else the exit status of "/sbin/poweroff",
// 0 when it succeeded.
int UPDTRebootMain(const char* szArgv0);

// Lets the hardware daemon end, then schedules the next power-on for every
// day, two minutes ahead on an installed system (local time), one minute
// ahead of the hardware clock in a network install. 0 or -1.
int UPDTRebootSetNextPowerOn();

// Installs the substitution: the real reboot program kept as the backup,
// the updater of the working directory as "/sbin/reboot", and on an
// installed system power-off and halt made copies of the real program. A
// backup already there is refused. A failure after the first step puts the
// removed state back before returning. 0, the failing copy's exit status, or -1.
int UPDTRebootReplaceBinaries();

// Removes the substitution: the real program back at "/sbin/reboot" and,
// on an installed system, power-off and halt links to it. 0, the failing
// link's exit status, or -1.
int UPDTRebootRestoreBinaries();
