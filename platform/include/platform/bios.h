// The appliance's hardware controller: the BIOS device "/dev/zelmbios" with
// its power-on schedule and hardware events, and, on models whose
// "/etc.defaults/zelminfo.conf" says "supportuart2" is "yes", one- or
// three-character event codes on the second serial port "/dev/ttyS1".
#pragma once

#include <sys/ioctl.h>

#include <bit>
#include <cstddef>
#include <cstdint>

// The driver takes its records in the machine's own little-endian layout.
static_assert(std::endian::native == std::endian::little, "BIOS records are little-endian");

inline constexpr int kBiosScheduleMaxEntries = 100;
inline constexpr int kBiosEventDataMax = 127;  // bytes of event data passed on

// One power-on time: minute 0-59, hour 0-23, and the weekdays it applies to
// (bits 0 to 6, one per weekday in order; the day before bit 0 is bit 6).
struct ZELMBIOS_POWER_SCHED_ENTRY {
    uint8_t minute;
    uint8_t hour;
    uint8_t weekdays;
};

// The power-on schedule: callers give local time, the driver takes UTC.
struct ZELMBIOS_POWER_SCHED {
    int32_t count;    // entries in use, at most kBiosScheduleMaxEntries
    int32_t enabled;  // non-zero: the schedule is switched on
    ZELMBIOS_POWER_SCHED_ENTRY entries[kBiosScheduleMaxEntries];
};

static_assert(sizeof(ZELMBIOS_POWER_SCHED_ENTRY) == 3);
static_assert(sizeof(ZELMBIOS_POWER_SCHED) == 308);
static_assert(offsetof(ZELMBIOS_POWER_SCHED, enabled) == 4);
static_assert(offsetof(ZELMBIOS_POWER_SCHED, entries) == 8);

// A hardware event with its data.
struct ZELMBIOS_EVENT {
    int32_t code;
    int32_t length;  // as the caller gave it
    char data[kBiosEventDataMax + 1];  // NUL-terminated
};

static_assert(sizeof(ZELMBIOS_EVENT) == 136);
static_assert(offsetof(ZELMBIOS_EVENT, length) == 4);
static_assert(offsetof(ZELMBIOS_EVENT, data) == 8);

inline constexpr unsigned long ZELMBIOS_IOCTL_POWER_SCHED = 0xC1344B13;
inline constexpr unsigned long ZELMBIOS_IOCTL_EVENT = 0xC0884B01;
static_assert(_IOWR('K', 0x13, ZELMBIOS_POWER_SCHED) == ZELMBIOS_IOCTL_POWER_SCHED);
static_assert(_IOWR('K', 0x01, ZELMBIOS_EVENT) == ZELMBIOS_IOCTL_EVENT);

// Event codes the schedule setter reports.
inline constexpr int kBiosEventScheduleOn = 0x5700;
inline constexpr int kBiosEventScheduleOff = 0x5701;

// What the serial way sends for an event code: the first row whose code
// equals (code & mask) wins; a code no row matches sends one NUL byte.
struct ZELM_UART2_EVENT_CODE {
    int32_t code;
    int32_t mask;
    const char* bytes;  // sent without terminator
    unsigned pauseUs;   // waited before sending
};

inline constexpr int32_t kUart2WholeCode = -1;
inline constexpr int32_t kUart2HighByte = 0xFF00;

inline constexpr ZELM_UART2_EVENT_CODE ZELM_UART2_EVENT_CODES[] = {
    {0x4002, kUart2WholeCode, "4", 0},         {0x4003, kUart2WholeCode, "5", 0},
    {0x5100, kUart2WholeCode, "B", 0},         {0x5101, kUart2WholeCode, "@", 0},
    {0x5102, kUart2WholeCode, "A", 0},         {0x5200, kUart2WholeCode, "8", 0},
    {0x5201, kUart2WholeCode, ":", 0},         {0x5202, kUart2WholeCode, ";", 0},
    {0x5203, kUart2WholeCode, "7", 0},         {0x5204, kUart2WholeCode, "9", 0},
    {0x5205, kUart2WholeCode, "LA1", 0},       {0x5206, kUart2WholeCode, "LA2", 0},
    {0x5207, kUart2WholeCode, "LA3", 0},       {0x5301, kUart2WholeCode, "3", 1200000},
    {0x5302, kUart2WholeCode, "2", 600000},    {0x5400, kUart2WholeCode, "1", 0},
    {0x5500, kUart2WholeCode, "q", 0},         {0x5600, kUart2WholeCode, "p", 0},
    {0x5700, kUart2WholeCode, "s", 0},         {0x5701, kUart2WholeCode, "r", 0},
    {0x5800, kUart2WholeCode, "u", 0},         {0x5801, kUart2WholeCode, "t", 0},
    // Codes of no row above go by their high byte.
    {0x0800, kUart2HighByte, "8", 0},          {0x1000, kUart2HighByte, "8", 0},
    {0x0900, kUart2HighByte, ";", 0},          {0x1100, kUart2HighByte, ";", 0},
};

// Descriptor of "/dev/zelmbios" opened read-write, or -1.
int ZELMBiosOpen();

// Hands the schedule (local time) to the driver: converted to UTC when
// enabled, as it is (and possibly updated by the driver) when not; then
// reports event 0x5700 when the driver left the schedule on, else 0x5701.
// 0, or -1: ERR_BAD_PARAMETER for a NULL schedule, a count outside 0 to
// 100, or (enabled) an entry out of range or a zone that moves it more than
// a day; nothing is opened then. Otherwise errno of the failing call.
int ZELMExternalAutoPowerOnHwSet(ZELMBIOS_POWER_SCHED* pSched);

// Sends an event through the BIOS device, or as its characters on the
// second serial port on models that have one. data may be NULL only when
// length is 0; a negative length sends nothing and returns 0; at most 127
// bytes of data, up to a NUL, are passed on. 0, or -1.
int ZELMHwEventSend(int code, int length, const void* data);

// Sets the serial line up: 9600 baud, 8 data bits, no parity, one stop
// bit, receiver on, modem lines and hardware flow control off, local modes
// off; input and output processing as the port had them. 0, or -1 for a
// negative descriptor.
int KWORIUart2Config(int fd);

// 1 when "supportuart2" in "/etc.defaults/zelminfo.conf" is exactly "yes",
// else 0. Read once per process; a failed read is not retried.
int KWORIIsSupportUart2();

namespace platform_detail {

// The conversion from local time to UTC: every entry of pLocal moved by
// offsetSeconds (seconds west of UTC at the moment of the call, less the
// daylight-saving shift) into pUtc, whose count and enabled are pLocal's and
// whose unused entries are zero. false, with pUtc untouched, for a count
// outside 0 to 100, an entry out of range, or an offset that would move an
// entry by more than one day.
bool BiosScheduleToUtc(const ZELMBIOS_POWER_SCHED& local, long offsetSeconds, ZELMBIOS_POWER_SCHED* pUtc);

// offsetSeconds for the current moment in the current zone (TZ).
long BiosLocalZoneOffset();

}  // namespace platform_detail
