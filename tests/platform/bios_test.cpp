// The BIOS device's power-on schedule and hardware events, on the simulated
// device, and the serial way of sending events on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "keyvalue_fixture.h"
#include "platform/bios.h"
#include "platform/errors.h"
#include "sim/devices/bios_control.h"
#include "sim/devices/clock_control.h"
#include "sim/devices/control.h"
#include "support/serial_port.h"
#include "support/sim.h"

namespace {

using sim::faults::FailOnce;
using sim::faults::kBiosDevice;
using sim::faults::Op;
using zelm::test::InChild;
using zelm::test::SerialPort;
using zelm::test::WriteTextFile;

// SetUp deletes kDefaults, so the uart2 support flag starts as "no". SerialEvents writes
// "supportuart2=yes" into it. kUart2 is the port path the serial tests open, replace or link.
constexpr char kDefaults[] = "/etc.defaults/zelminfo.conf";
constexpr char kUart2[] = "/dev/ttyS1";

using Entry = sim::bios::ScheduleEntry;

// Builds a driver record whose count is the number of entries. Entries past them stay zero from
// value-initialization. Each field is narrowed to uint8_t, so out-of-range values such as minute
// 61 or weekdays 0xFF pass through unchanged. Callers keep entries within the record's table.
ZELMBIOS_POWER_SCHED Schedule(const std::vector<Entry>& entries, int enabled = 1) {
    ZELMBIOS_POWER_SCHED s{};
    s.count = static_cast<int32_t>(entries.size());
    s.enabled = enabled;
    for (size_t k = 0; k < entries.size(); ++k) {
        s.entries[k] = {static_cast<uint8_t>(entries[k].minute), static_cast<uint8_t>(entries[k].hour),
                        static_cast<uint8_t>(entries[k].weekdays)};
    }
    return s;
}

// The schedules the driver received: the entries in use, and whether those
// beyond them are all zero.
struct SentSchedule {
    int32_t count = 0, enabled = 0;
    std::vector<Entry> entries;
    bool restZero = true;
};

std::vector<SentSchedule> SentSchedules() {
    std::vector<SentSchedule> sent;
    for (const auto& s : sim::bios::Schedules()) {
        // count is clamped to 0..kBiosScheduleMaxEntries so a bad count cannot index past the
        // table. For example, count 3 keeps entries 0–2, and restZero checks that every later
        // entry equals a default Entry.
        const auto used = s.entries.begin() + std::clamp(s.count, 0, kBiosScheduleMaxEntries);
        sent.push_back({s.count, s.enabled, {s.entries.begin(), used},
                        std::all_of(used, s.entries.end(), [](const Entry& e) { return e == Entry{}; })});
    }
    return sent;
}

std::vector<sim::bios::Event> SentEvents() {
    return sim::bios::Events();
}

std::vector<int32_t> SentEventCodes() {
    std::vector<int32_t> codes;
    for (const auto& e : SentEvents()) codes.push_back(e.code);
    return codes;
}

// tzset after setenv makes this process's local-time conversions use the new zone immediately.
void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// The model flag is kept per process: every call of the functions under
// test runs in a child, so this process never keeps an answer its children
// would inherit.
class Bios : public testing::Test {
protected:
    // Every test starts with the simulated BIOS installed, no defaults file, a cleared error
    // record and UTC.
    void SetUp() override {
        ASSERT_TRUE(zelm::test::InSandbox());
        ASSERT_TRUE(sim::bios::Install());
        std::filesystem::remove(kDefaults);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        UseZone("UTC");
    }
    // Faults and the simulated clock are per-test state and are cleared so later tests see none.
    void TearDown() override {
        sim::faults::ClearFaults();
        sim::clock::Stop();
        UseZone("UTC");
    }
};

// ---- the power-on schedule ----

struct ZoneCase {
    const char* tz;
    // local is the schedule given to the library; utc is what the driver must receive.
    std::vector<Entry> local, utc;
};

// Worked example for XST-8 (8 hours east): 06:30 with bit 1 becomes 22:30 the day before, bit 0.
// Bits 0 and 1 (0x03) become bits 6 and 0 (0x41). In IST-5:30, 00:29 with bit 0 becomes 18:59 with
// bit 6 (0x40). In EST5, 21:00 with bit 6 becomes 02:00 with bit 0. Under all-year daylight saving
// the same entry becomes 01:00, because the offset is four hours.
TEST_F(Bios, ScheduleReachesTheDriverInUtc) {
    InChild([&] {
        const ZoneCase cases[] = {
            {"UTC", {{30, 6, 0x02}, {59, 23, 0x7F}}, {{30, 6, 0x02}, {59, 23, 0x7F}}},
            // A day back: bit 0 wraps to bit 6.
            {"XST-8", {{30, 6, 0x02}, {30, 6, 0x03}, {0, 9, 0x01}}, {{30, 22, 0x01}, {30, 22, 0x41}, {0, 1, 0x01}}},
            {"IST-5:30",
             {{15, 10, 0x04}, {10, 5, 0x04}, {29, 0, 0x01}},
             {{45, 4, 0x04}, {40, 23, 0x02}, {59, 18, 0x40}}},
            // A day on: bit 6 wraps to bit 0.
            {"EST5", {{0, 21, 0x40}, {0, 18, 0x7F}, {59, 18, 0x10}}, {{0, 2, 0x01}, {0, 23, 0x7F}, {59, 23, 0x10}}},
            // Daylight saving all year: four hours, not five.
            {"EST5EDT,0/0,J365/25", {{0, 21, 0x40}, {0, 10, 0x01}}, {{0, 1, 0x01}, {0, 14, 0x01}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.tz);
            UseZone(c.tz);
            sim::bios::ClearRequests();
            auto schedule = Schedule(c.local);
            // Each call sends exactly one schedule and one ScheduleOn event. The count stays the
            // local count, and the caller's record is left in local time.
            ASSERT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), 0);
            const auto sent = SentSchedules();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].count, static_cast<int32_t>(c.local.size()));
            EXPECT_EQ(sent[0].enabled, 1);
            EXPECT_EQ(sent[0].entries, c.utc);
            EXPECT_TRUE(sent[0].restZero);
            EXPECT_EQ(SentEventCodes(), std::vector<int32_t>{kBiosEventScheduleOn});
            EXPECT_EQ(schedule.entries[0].hour, c.local[0].hour) << "the caller's record stays in local time";
        }
    });
}

TEST_F(Bios, ScheduleOutOfRangeIsRefusedBeforeAnythingOpens) {
    InChild([&] {
        // Counts every open of the device without failing one: never reached.
        ASSERT_TRUE(sim::faults::SetFaults({FailOnce(kBiosDevice, Op::kOpen, 1000000, EIO)}));
        // With a 24:30 offset, 00:10 on bit 0 would land two days back, outside the single-day
        // wrap.
        UseZone("XST-24:30");  // further than a day: any entry just after midnight leaves the table
        struct Case {
            const char* what;
            int count;
            std::vector<Entry> entries;
            int enabled;
        } cases[] = {
            {"count 101", 101, {}, 1},          {"count -1", -1, {}, 1},
            {"count 101, disabled", 101, {}, 0}, {"minute 60", 1, {{60, 1, 1}}, 1},
            {"hour 24", 1, {{0, 24, 1}}, 1},     {"a zone more than a day away", 1, {{10, 0, 1}}, 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto schedule = Schedule(c.entries, c.enabled);
            schedule.count = c.count;
            KWORCErrSet(ERR_NONE, nullptr, 0);
            EXPECT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), -1);
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
            EXPECT_STREQ(KWORCErrFileGet(), "external_auto_power_on_hw_set");
        }
        EXPECT_EQ(ZELMExternalAutoPowerOnHwSet(nullptr), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_EQ(sim::faults::WatchedCalls(0, kBiosDevice), 0u) << "the device was opened";
        EXPECT_TRUE(sim::bios::Requests().empty());
    });
}

// All 100 entries are converted, not just the first. In XST-8, 08:00 becomes 00:00 on the same
// day, and the last entry, 07:59 with bit 0, becomes 23:59 with bit 6 (0x40).
TEST_F(Bios, HundredEntriesAreAllConverted) {
    InChild([&] {
        UseZone("XST-8");
        std::vector<Entry> local(kBiosScheduleMaxEntries, Entry{0, 8, 0x01});
        local.back() = {59, 7, 0x01};
        auto schedule = Schedule(local);
        ASSERT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), 0);
        const auto sent = SentSchedules();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].entries.size(), 100u);
        EXPECT_EQ(sent[0].entries[0], (Entry{0, 0, 0x01}));
        EXPECT_EQ(sent[0].entries[99], (Entry{59, 23, 0x40}));
    });
}

TEST_F(Bios, DisabledScheduleGoesUnconvertedAndReportsOff) {
    InChild([&] {
        UseZone("XST-8");
        for (bool driverSwitchesOn : {false, true}) {
            SCOPED_TRACE(driverSwitchesOn ? "driver switches it on" : "driver leaves it");
            sim::bios::ClearRequests();
            sim::bios::SwitchSchedulesOn(driverSwitchesOn);
            // A disabled schedule is sent as given, without range checks on its entries (minute
            // 61, hour 25). The event is ScheduleOff in both subcases, even when the driver writes
            // enabled = 1 back into the caller's record.
            auto schedule = Schedule({{30, 6, 0x02}, {61, 25, 0xFF}}, 0);
            ASSERT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), 0);
            const auto sent = SentSchedules();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].enabled, 0);
            EXPECT_EQ(sent[0].entries, (std::vector<Entry>{{30, 6, 0x02}, {61, 25, 0xFF}}));
            EXPECT_EQ(schedule.enabled, driverSwitchesOn ? 1 : 0) << "the driver updates the caller's record";
            EXPECT_EQ(SentEventCodes(), std::vector<int32_t>{kBiosEventScheduleOff});
        }
    });
}

TEST_F(Bios, EnabledScheduleReportsWhatTheDriverLeft) {
    InChild([&] {
        sim::bios::SwitchSchedulesOn(true);
        auto schedule = Schedule({{0, 12, 0x7F}});
        ASSERT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), 0);
        EXPECT_EQ(SentEventCodes(), std::vector<int32_t>{kBiosEventScheduleOn});
    });
}

TEST_F(Bios, FailedOpenOrRequestSendsNoEvent) {
    InChild([&] {
        struct Case {
            const char* what;
            Op op;
        } cases[] = {{"open", Op::kOpen}, {"schedule request", Op::kSched}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            sim::bios::ClearRequests();
            // One injected EIO, on either the open or the schedule request, makes the call return
            // -1 with errno kept at EIO. RuleFired confirms the fault was hit, and no event
            // follows.
            const auto rule = FailOnce(kBiosDevice, c.op, 1, EIO);
            ASSERT_TRUE(sim::faults::SetFaults({rule}));
            auto schedule = Schedule({{0, 12, 0x7F}});
            errno = 0;
            EXPECT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), -1);
            EXPECT_EQ(errno, EIO);
            EXPECT_TRUE(sim::faults::RuleFired(0, rule));
            EXPECT_TRUE(SentEvents().empty());
        }
        sim::faults::ClearFaults();
        // With the device node gone, both the schedule call and a direct open fail with ENOENT.
        sim::bios::RemoveNode();
        auto schedule = Schedule({{0, 12, 0x7F}});
        EXPECT_EQ(ZELMExternalAutoPowerOnHwSet(&schedule), -1);
        EXPECT_EQ(ZELMBiosOpen(), -1);
        EXPECT_EQ(errno, ENOENT);
    });
}

// ---- the conversion itself, at the edges of the zone offset ----

TEST(BiosScheduleToUtc, ZonesUpToADayAwayAreTakenAndNoFurther) {
    // Offsets are in seconds. ±23:59 and exactly ±24 hours are accepted; ±24:01 and 100 days are
    // refused.
    const auto local = Schedule({{0, 0, 0x01}, {59, 23, 0x40}});
    struct Case {
        long offset;
        bool accepted;
    } cases[] = {
        {-(23 * 3600 + 59 * 60), true}, {23 * 3600 + 59 * 60, true}, {-(24 * 3600 + 60), false},
        {24 * 3600 + 60, false},        {-24 * 3600, true},           {24 * 3600, true},
        {100L * 24 * 3600, false},
    };
    for (const auto& c : cases) {
        ZELMBIOS_POWER_SCHED utc{};
        // The -7 sentinel shows that a refusal leaves the output record unwritten.
        utc.count = -7;  // untouched on refusal
        EXPECT_EQ(platform_detail::BiosScheduleToUtc(local, c.offset, &utc), c.accepted) << c.offset;
        if (!c.accepted) {
            EXPECT_EQ(utc.count, -7);
        }
    }
}

// ---- events through the BIOS device ----

TEST_F(Bios, EventDataIsCopiedUpToTheLengthAndANul) {
    // A 200-byte payload with no NUL arrives as 127 bytes plus a terminator, while the length
    // field keeps 200. "abcde" sits right before a PROT_NONE page, so reading past its five bytes
    // would crash the child. The embedded NUL stops the copy at "ab", while length stays 9.
    InChild([&] {
        const std::string big(200, 'x');
        // Five bytes without NUL right before an unreadable page.
        const long page = sysconf(_SC_PAGESIZE);
        char* pages = static_cast<char*>(
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pages, MAP_FAILED);
        ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
        char* edge = pages + page - 5;
        std::memcpy(edge, "abcde", 5);

        EXPECT_EQ(ZELMHwEventSend(0x4002, 200, big.data()), 0);
        EXPECT_EQ(ZELMHwEventSend(0x4003, 5, edge), 0);
        EXPECT_EQ(ZELMHwEventSend(0x5100, 9, "ab\0cdefgh"), 0);
        EXPECT_EQ(ZELMHwEventSend(0x5101, 0, nullptr), 0);
        const auto sent = SentEvents();
        // The page is unmapped only after SentEvents() has copied the recorded events.
        munmap(pages, 2 * page);
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0].code, 0x4002);
        EXPECT_EQ(sent[0].length, 200);
        EXPECT_EQ(sent[0].data, std::string(127, 'x'));
        EXPECT_TRUE(sent[0].terminated);
        EXPECT_EQ(sent[1].data, "abcde");
        EXPECT_EQ(sent[2].data, "ab");
        EXPECT_EQ(sent[2].length, 9);
        EXPECT_EQ(sent[3].data, "");
    });
}

TEST_F(Bios, EventArgumentsThatSendNothing) {
    InChild([&] {
        // A null pointer with a positive or negative length is refused. A negative length with
        // data returns 0 but sends nothing, as the empty request list shows.
        EXPECT_EQ(ZELMHwEventSend(0x4002, 5, nullptr), -1);
        EXPECT_EQ(ZELMHwEventSend(0x4002, -1, nullptr), -1);
        EXPECT_EQ(ZELMHwEventSend(0x4002, -1, "data"), 0);
        EXPECT_TRUE(sim::bios::Requests().empty());
        // A null pointer with length 0 is accepted, so the -1 in each case comes from the injected
        // fault on the event request or the open.
        for (const auto& rule : {FailOnce(kBiosDevice, Op::kEvent, 1, EIO), FailOnce(kBiosDevice, Op::kOpen, 1, ENODEV)}) {
            ASSERT_TRUE(sim::faults::SetFaults({rule}));
            EXPECT_EQ(ZELMHwEventSend(0x4002, 0, nullptr), -1);
            EXPECT_TRUE(sim::faults::RuleFired(0, rule));
        }
        EXPECT_TRUE(SentEvents().empty());
    });
}

// ---- the serial way: the model flag is per process, so each case runs in its own child ----

class SerialEvents : public Bios {
protected:
    // The simulated clock records pauses per process instead of sleeping, so PauseMilliseconds can
    // report them.
    void SetUp() override {
        Bios::SetUp();
        WriteTextFile(kDefaults, "supportuart2=yes\n");
        ASSERT_TRUE(sim::clock::Start());
    }
};

TEST_F(SerialEvents, CodesAreSentAsTheirCharacters) {
    struct Case {
        int code;
        std::string bytes;
    } cases[] = {
        {0x5700, "s"},   {0x5701, "r"},  {0x5205, "LA1"}, {0x5207, "LA3"},
        {0x4002, "4"},   {0x5801, "t"},  {0x1234, std::string(1, '\0')},
        {0x0812, "8"},   {0x1000, "8"},  {0x09FF, ";"},   {0x1100, ";"},
        {0x5208, std::string(1, '\0')},
    };
    SerialPort port(kUart2);
    ASSERT_TRUE(port.ok());
    for (const auto& c : cases) {
        // Each send runs in a new child because the support flag is read once per process. Codes
        // missing from the character mapping (0x1234, 0x5208) still send a single NUL byte.
        InChild([&] { EXPECT_EQ(ZELMHwEventSend(c.code, 3, "xyz"), 0); });
        EXPECT_EQ(port.Read(c.bytes.size()), c.bytes) << std::hex << c.code;
    }
    EXPECT_TRUE(sim::bios::Requests().empty()) << "the serial way never uses the BIOS device";
    EXPECT_TRUE(sim::clock::Pauses().empty());
}

TEST_F(SerialEvents, PowerButtonCodesWaitBeforeSending) {
    SerialPort port(kUart2);
    ASSERT_TRUE(port.ok());
    struct Case {
        int code;
        std::string bytes;
        int64_t ms;
    };
    // Power-button codes pause first and then send one character: 0x5301 waits 1200 ms before "3",
    // and 0x5302 waits 600 ms before "2".
    for (const Case& c : {Case{0x5301, "3", 1200}, Case{0x5302, "2", 600}}) {
        InChild([&] {
            EXPECT_EQ(ZELMHwEventSend(c.code, 0, nullptr), 0);
            EXPECT_EQ(sim::clock::PauseMilliseconds(getpid()), std::vector<int64_t>{c.ms});
        });
        EXPECT_EQ(port.Read(1), c.bytes);
    }
}

TEST_F(SerialEvents, LineIsSetUpAndProcessingKept) {
    SerialPort port(kUart2);
    ASSERT_TRUE(port.ok());
    // The line is first set to 115200 baud with parity, two stop bits, hardware flow control,
    // canonical mode, echo and input/output processing. The checks then show the send resets speed
    // and control and local flags, while leaving input and output flags as they were.
    termios before = port.Settings();
    cfsetispeed(&before, B115200);
    cfsetospeed(&before, B115200);
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    before.c_cflag &= ~CLOCAL;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= IXON | ICRNL;
    before.c_oflag |= OPOST | ONLCR;
    port.SetSettings(before);

    InChild([] { EXPECT_EQ(ZELMHwEventSend(0x5400, 0, nullptr), 0); });
    EXPECT_EQ(port.Read(1), "1");
    const termios after = port.Settings();
    EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B9600));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // A local-flags value of zero means raw mode: no canonical input, echo or signals.
    EXPECT_EQ(after.c_lflag, 0u);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(SerialEvents, OpenAndWriteFailuresAreLogged) {
    struct Case {
        const char* what;
        const char* target;  // what "/dev/ttyS1" links to; nullptr: nothing there
        const char* line;
    } cases[] = {
        {"no port", nullptr, "open uart2 error, error=(2)"},
        {"port that takes nothing", "/dev/full", "write to uart2 error, error=("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(kUart2);
        // /dev/full takes the open but fails every write. Removing the path without relinking
        // leaves open failing with ENOENT, shown as "(2)".
        if (c.target != nullptr) std::filesystem::create_symlink(c.target, kUart2);
        zelm::test::ClearCapturedSyslog();
        // The pause comes first, so it is taken even when the port is missing.
        InChild([] {
            EXPECT_EQ(ZELMHwEventSend(0x5301, 0, nullptr), -1);
            EXPECT_EQ(sim::clock::PauseMilliseconds(getpid()), std::vector<int64_t>{1200});
        });
        const auto lines = zelm::test::CapturedSyslog();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level(), LOG_ERR);
        // rfind(prefix, 0) == 0 is a starts-with test. Exactly one LOG_ERR line must be captured
        // for each failure.
        EXPECT_EQ(lines[0].message.rfind(c.line, 0), 0u) << lines[0].message;
    }
    std::filesystem::remove(kUart2);
}

TEST_F(SerialEvents, ArgumentsThatSendNothingAndAHungUpLine) {
    SerialPort port(kUart2);
    ASSERT_TRUE(port.ok());
    // Closing the master end hangs up the line, so a real write fails. A negative length still
    // returns 0 because it sends nothing.
    port.CloseMaster();
    InChild([] {
        EXPECT_EQ(ZELMHwEventSend(0x5700, 0, nullptr), -1);
        EXPECT_EQ(ZELMHwEventSend(0x5700, -1, "x"), 0) << "a negative length sends nothing";
        EXPECT_EQ(ZELMHwEventSend(0x5700, 5, nullptr), -1);
    });
}

TEST_F(Bios, SupportFlagIsExactlyYesAndReadOnce) {
    for (auto [conf, expected] : {std::pair{"supportuart2=yes\n", 1}, std::pair{"supportuart2=Yes\n", 0},
                                  std::pair{"supportuart2=yes please\n", 0}, std::pair{"other=yes\n", 0}}) {
        // Only the exact value "yes" enables the flag; a capital letter, trailing words or a
        // different key all give 0. The child then writes the opposite value, and the unchanged
        // second answer shows the first read is kept.
        WriteTextFile(kDefaults, conf);
        InChild([&, expected = expected] {
            EXPECT_EQ(KWORIIsSupportUart2(), expected);
            WriteTextFile(kDefaults, expected ? "supportuart2=no\n" : "supportuart2=yes\n");
            EXPECT_EQ(KWORIIsSupportUart2(), expected) << "read once per process";
        });
    }
    // A failed first read is a no for good.
    std::filesystem::remove(kDefaults);
    // A missing file on the first read is cached as 0, so writing "yes" later in the same process
    // has no effect.
    InChild([] {
        EXPECT_EQ(KWORIIsSupportUart2(), 0);
        WriteTextFile(kDefaults, "supportuart2=yes\n");
        EXPECT_EQ(KWORIIsSupportUart2(), 0);
    });
}

TEST_F(Bios, SupportFlagCallersOverlappingTheFirstReadGetItsAnswer) {
    WriteTextFile(kDefaults, "supportuart2=yes\n");
    InChild([] {
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<int> answers(kThreads, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // All eight threads spin until every one is ready, so their first calls overlap, and
            // each must still get 1.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kThreads) {
                }
                answers[i] = KWORIIsSupportUart2();
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(answers, std::vector<int>(kThreads, 1));
    });
}

TEST(Uart2Config, NegativeDescriptorAndNonTerminal) {
    // A negative descriptor is refused. /dev/null is not a terminal, yet configuring it still
    // returns 0.
    EXPECT_EQ(KWORIUart2Config(-1), -1);
    const int fd = open("/dev/null", O_RDWR);
    EXPECT_EQ(KWORIUart2Config(fd), 0) << "settings a port refuses are not a failure";
    close(fd);
}

}  // namespace
