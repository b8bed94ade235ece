// The reboot helpers: a reboot turned into a scheduled power-on, and the
// substitution of the reboot program installed and removed.
//
// Nothing here may reboot or power off the machine: every test runs inside
// the sandbox, with scripted stand-ins at "/sbin/reboot", "/sbin/poweroff"
// and "/sbin/halt" that only record their calls; the fixture refuses to go
// on unless all three lead to a stand-in, and checks before every call that
// could run one of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/errors.h"
#include "sim/devices/bios_control.h"
#include "sim/devices/clock_control.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "updater/reboot.h"

namespace {

namespace fs = std::filesystem;
using sim::faults::FailFrom;
using sim::faults::kBiosDevice;
using sim::faults::Op;
using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::ReadTextFile;
using zelm::test::ScriptedToolCalls;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

constexpr char kReboot[] = "/sbin/reboot";
constexpr char kPoweroff[] = "/sbin/poweroff";
constexpr char kHalt[] = "/sbin/halt";
constexpr char kBackup[] = "/sbin/reboot.bak";
constexpr char kInitrd[] = "/initrd";
// UPDTRebootSetNextPowerOn reads the hardware daemon's pid from this file; the daemon tests write
// it by hand.
constexpr char kVomtdPid[] = "/var/run/vomtd.pid";
constexpr char kWork[] = "/tmp/reboot-work";
constexpr char kStandInMark[] = "# stand-in: ";
// The weekday mask with all seven low bits set.
constexpr uint8_t kEveryDay = 127;

// A scripted stand-in that records its calls, told apart by its tag.
void InstallStandIn(const std::string& path, const std::string& tag) {
    fs::remove(path);  // the host's link is replaced, never written through
    zelm::test::InstallScriptedTool(path, "", 0);
    // The marker is appended after the script's own lines.
    std::ofstream(path, std::ios::app) << kStandInMark << tag << "\n";
}

// True when `path` leads to one of the stand-ins.
bool LeadsToStandIn(const char* path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return !ec && ReadTextFile(real).find(kStandInMark) != std::string::npos;
}

bool RebootProgramsAreStandIns() {
    // The sandbox check comes first, so nothing outside the sandbox is even read.
    return zelm::test::InSandbox() && LeadsToStandIn(kReboot) && LeadsToStandIn(kPoweroff) &&
           LeadsToStandIn(kHalt);
}

// What the disk holds at a path: a link's target, or a file's bytes.
struct Node {
    bool present = false;
    bool link = false;
    std::string content;  // link target or file bytes
    // The defaulted comparison lets a whole node, whether link target or file bytes, be compared
    // in one EXPECT_EQ.
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
    if (!n.present) return out << "(absent)";
    // A file is printed by its size only, which keeps failure messages short when programs differ.
    return out << (n.link ? "link to " + n.content : "file of " + std::to_string(n.content.size()) + " bytes");
}

Node NodeAt(const char* path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link is recorded by its target text and never by
    // what it points to.
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return {};
    if (fs::is_symlink(status)) return {true, true, fs::read_symlink(path).string()};
    return {true, false, ReadTextFile(path)};
}

// A snapshot of the four paths that replace and restore touch, compared as a whole so that any
// stray change fails.
struct Disk {
    Node reboot, poweroff, halt, backup;
    bool operator==(const Disk&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Disk& d) {
    return out << "{reboot " << d.reboot << ", poweroff " << d.poweroff << ", halt " << d.halt << ", backup "
               << d.backup << "}";
}

Disk DiskNow() {
    return {NodeAt(kReboot), NodeAt(kPoweroff), NodeAt(kHalt), NodeAt(kBackup)};
}

// A program of the machine replaced by a wrapper that fails its `nth` call
// with `status` and runs the real program for every other call.
class FailingProgram {
public:
    // Copies the real program aside, then writes a shell wrapper at the program's path. Each call
    // of the wrapper raises a counter kept in a file, exits with `status` on call `nth`, and
    // otherwise execs the saved copy. For example, with nth 2 and status 4, the first ln call
    // links normally and the second ends with 4.
    FailingProgram(std::string path, int nth, int status) : path_(std::move(path)) {
        const std::string name = fs::path(path_).filename();
        real_ = "/run/sim/tools/real-" + name;
        fs::create_directories("/run/sim/tools");
        fs::copy_file(path_, real_, fs::copy_options::overwrite_existing);
        const std::string count = "/run/sim/tools/" + name + ".count";
        // Deleting the counter makes the count start again at 1 for every new wrapper.
        fs::remove(count);
        // Removing first means a link at the path is replaced rather than written through.
        fs::remove(path_);
        WriteTextFile(path_, "#!/bin/sh\n"
                             "n=$(( $(cat " + count + " 2>/dev/null || echo 0) + 1 ))\n"
                             "echo \"$n\" > " + count + "\n"
                             "[ \"$n\" -eq " + std::to_string(nth) + " ] && exit " + std::to_string(status) + "\n"
                             "exec " + real_ + " \"$@\"\n");
        fs::permissions(path_, fs::perms(0755));
    }
    // Restores the real program from the saved copy. The wrapper is removed first because
    // copy_file refuses to overwrite an existing file by default.
    ~FailingProgram() {
        fs::remove(path_);
        fs::copy_file(real_, path_);
    }
    // Copying is deleted, so only one object ever restores a given program.
    FailingProgram(const FailingProgram&) = delete;
    FailingProgram& operator=(const FailingProgram&) = delete;

private:
    std::string path_, real_;
};

// The schedules the BIOS device received: {count, enabled, minute, hour, weekdays}.
std::vector<std::vector<int>> SentSchedules() {
    std::vector<std::vector<int>> sent;
    for (const auto& s : sim::bios::Schedules()) {
        sent.push_back({s.count, s.enabled, s.entries[0].minute, s.entries[0].hour, s.entries[0].weekdays});
    }
    return sent;
}

time_t UtcMoment(int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, so the moment doesn't depend on TZ. The calendar day is
    // fixed, and only the time of day varies between cases.
    return timegm(&t);
}

class Reboot : public testing::Test {
protected:
    void SetUp() override {
        // The fixture refuses before installing anything, so no host program is touched outside
        // the sandbox.
        ASSERT_TRUE(zelm::test::InSandbox()) << "refusing to touch the reboot programs outside the sandbox";
        InstallStandIn(kReboot, "reboot");
        InstallStandIn(kPoweroff, "poweroff");
        InstallStandIn(kHalt, "halt");
        ASSERT_TRUE(RebootProgramsAreStandIns());
        fs::remove(kBackup);
        fs::remove_all(kInitrd);
        fs::remove(kVomtdPid);
        fs::remove_all(kWork);
        fs::create_directories(kWork);
        InstallStandIn(std::string(kWork) + "/updater", "updater");
        ASSERT_EQ(chdir(kWork), 0);
        ASSERT_TRUE(sim::bios::Install());
        // With TZ set to UTC, the wall clock set from UtcMoment reads the same hours and minutes
        // locally.
        setenv("TZ", "UTC", 1);
        tzset();
        ClearCapturedSyslog();
        ASSERT_TRUE(sim::clock::Start());
    }

    void TearDown() override {
        sim::clock::Stop();
        sim::faults::ClearFaults();
        EXPECT_EQ(chdir("/"), 0);
        // Power-off is not checked here because the entry runs it on purpose.
        EXPECT_TRUE(ScriptedToolCalls("reboot").empty()) << "something ran the reboot program";
        EXPECT_TRUE(ScriptedToolCalls("halt").empty()) << "something ran the halt program";
    }

    // A "/initrd" directory stands for an installed system and its absence for a network install.
    // The clock tests show that an installed system takes the time from the wall clock, while a
    // network install asks the BIOS device.
    static void MakeInstalledSystem(bool installed) {
        if (installed) {
            fs::create_directories(kInitrd);
        } else {
            fs::remove_all(kInitrd);
        }
    }

    // Power-off and halt as links to the reboot program, as restore leaves them.
    static void MakeRemovedState() {
        // Each link is removed before it is made, because create_symlink fails if the path already
        // exists.
        for (const char* path : {kPoweroff, kHalt}) {
            fs::remove(path);
            fs::create_symlink(kReboot, path);
        }
    }

    // UPDTRebootMain, only ever with stand-ins in place.
    static int RebootMain(const char* szArgv0) {
        if (!RebootProgramsAreStandIns()) {
            ADD_FAILURE() << "a reboot program is not a stand-in: not calling";
            // -99 is distinct from every result the tests expect, so a refused call can't pass by
            // accident.
            return -99;
        }
        return UPDTRebootMain(szArgv0);
    }

    static size_t PoweroffCalls() { return ScriptedToolCalls("poweroff").size(); }
};

// ---- the entry ----

TEST_F(Reboot, OnlyAProgramNamedRebootActs) {
    // The hardware clock takes seconds, minutes and hours, so this is 12:00:00.
    sim::bios::SetClock({0, 0, 12});
    struct Case {
        const char* argv0;
        int result;
        bool acts;
    } cases[] = {
        {"/usr/bin/reboot", 0, true}, {"reboot", 0, true},        {"reboot.sh", 1, false},
        {"updater", 1, false},        {"/sbin/reboot/", 1, false}, {"/tmp/xreboot", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv0);
        // Counts are taken as differences, so the calls of earlier cases don't count.
        const size_t schedulesBefore = SentSchedules().size(), poweroffsBefore = PoweroffCalls();
        EXPECT_EQ(RebootMain(c.argv0), c.result);
        EXPECT_EQ(SentSchedules().size() - schedulesBefore, c.acts ? 1u : 0u);
        EXPECT_EQ(PoweroffCalls() - poweroffsBefore, c.acts ? 1u : 0u);
    }
    // A null argv0 returns -1 and logs the invalid-parameter line under the "updater_reboot:"
    // prefix.
    EXPECT_EQ(RebootMain(nullptr), -1);
    EXPECT_TRUE(SyslogContains("updater_reboot:"));
    EXPECT_TRUE(SyslogContains(" Invalid parameter."));
}

TEST_F(Reboot, NextPowerOnIsAMinuteOrTwoAheadEveryDay) {
    struct Case {
        const char* what;
        bool installed;
        // For example, {10, 59, 12} on the hardware clock is 12:59:10 and expects 13:00. {60, 59,
        // 23} is 23:59:60, a leap second, and expects 00:01, so the hour wraps past midnight
        // instead of reaching 24.
        std::vector<int> clock;  // installed: the wall clock's h, m, s; else the hardware clock's s, m, h
        int minute, hour;
    } cases[] = {
        {"installed, before midnight", true, {23, 58, 30}, 1, 0},
        {"installed, seconds 29", true, {10, 20, 29}, 22, 10},
        {"network install", false, {10, 59, 12}, 0, 13},
        {"network install, leap second at midnight", false, {60, 59, 23}, 1, 0},
        {"network install, seconds 29", false, {29, 0, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::bios::ClearRequests();
        MakeInstalledSystem(c.installed);
        if (c.installed) {
            ASSERT_TRUE(sim::clock::SetWallClock(UtcMoment(c.clock[0], c.clock[1], c.clock[2])));
        } else {
            sim::bios::SetClock(c.clock);
        }
        const size_t poweroffsBefore = PoweroffCalls();
        EXPECT_EQ(RebootMain("reboot"), 0);
        // Exactly one schedule is sent, with one enabled entry that repeats on every day.
        EXPECT_EQ(SentSchedules(), (std::vector<std::vector<int>>{{1, 1, c.minute, c.hour, kEveryDay}}));
        // An installed system never asks the device for the time, and a network install asks it
        // exactly once.
        EXPECT_EQ(sim::bios::Requests(ZELMBIOS_IOCTL_CLOCK).size(), c.installed ? 0u : 1u);
        ASSERT_EQ(PoweroffCalls(), poweroffsBefore + 1);
        // The last recorded call's argument text is empty.
        EXPECT_EQ(ScriptedToolCalls("poweroff").back(), "") << "power-off runs without arguments";
    }
}

// In each case the entry fails, power-off never runs, no event request reaches the device, the
// named line is logged, and a direct call to UPDTRebootSetNextPowerOn then also returns -1.
// Seconds 61, minutes 60 and hours 24 are rejected, while seconds 60 is accepted in the test
// above.
TEST_F(Reboot, WithoutTheNextPowerOnTheMachineKeepsRunning) {
    struct Case {
        const char* what;
        bool installed;
        std::vector<int> clock;
        std::optional<sim::faults::Rule> fault;
        bool removeNode;
        const char* line;
    } cases[] = {
        {"no device", false, {0, 0, 12}, std::nullopt, true, "Failed to get device."},
        {"device will not open", false, {0, 0, 12}, FailFrom(kBiosDevice, Op::kOpen, 1, EIO), false,
         "Failed to get device."},
        {"clock request fails", false, {0, 0, 12}, FailFrom(kBiosDevice, Op::kClock, 1, EIO), false,
         "Failed to get current time."},
        {"seconds 61", false, {61, 0, 12}, std::nullopt, false, "Failed to get current time."},
        {"minutes 60", false, {0, 60, 12}, std::nullopt, false, "Failed to get current time."},
        {"hours 24", false, {0, 0, 24}, std::nullopt, false, "Failed to get current time."},
        {"schedule refused", true, {}, FailFrom(kBiosDevice, Op::kSched, 1, EIO), false,
         "Failed to set next power-on. please do it manually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is installed again for each case because the first case removes its node.
        ASSERT_TRUE(sim::bios::Install());
        MakeInstalledSystem(c.installed);
        if (!c.installed) sim::bios::SetClock(c.clock);
        if (c.removeNode) sim::bios::RemoveNode();
        if (c.fault) {
            // Faults are set or cleared in every case, so one case's rule can't carry over into
            // the next.
            ASSERT_TRUE(sim::faults::SetFaults({*c.fault}));
        } else {
            sim::faults::ClearFaults();
        }
        ClearCapturedSyslog();
        EXPECT_NE(RebootMain("reboot"), 0);
        if (c.fault) {
            // RuleFired shows that the failure came from the injected rule and not from some other
            // path.
            EXPECT_TRUE(sim::faults::RuleFired(0, *c.fault));
        }
        EXPECT_EQ(PoweroffCalls(), 0u);
        EXPECT_TRUE(sim::bios::Requests(ZELMBIOS_IOCTL_EVENT).empty());
        EXPECT_TRUE(SyslogContains(c.line));
        EXPECT_EQ(UPDTRebootSetNextPowerOn(), -1);
    }
}

TEST_F(Reboot, AFailingPowerOffIsTheResult) {
    WriteTextFile("/run/sim/tools/poweroff.rc", "3");
    MakeInstalledSystem(true);
    EXPECT_EQ(RebootMain("reboot"), 3);
    EXPECT_EQ(PoweroffCalls(), 1u);
}

// ---- the hardware daemon ----

TEST_F(Reboot, NoDaemonToWaitFor) {
    MakeInstalledSystem(true);
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // In turn: no pid file, 0, 1, this process's own pid, the pid of a child that has already been
    // reaped, and text that is not a number. None of them may lead to a wait or a kill.
    const std::optional<std::string> pidFiles[] = {std::nullopt, "0\n", "1\n", std::to_string(getpid()) + "\n",
                                                   std::to_string(gone) + "\n", "junk\n"};
    for (const auto& text : pidFiles) {
        SCOPED_TRACE(text.value_or("(no pid file)"));
        fs::remove(kVomtdPid);
        if (text) WriteTextFile(kVomtdPid, *text);
        // The clock is started again for each case so that Pauses sees only that case's waits.
        ASSERT_TRUE(sim::clock::Start());
        EXPECT_EQ(UPDTRebootSetNextPowerOn(), 0);
        EXPECT_TRUE(sim::clock::Pauses(getpid()).empty());
    }
    EXPECT_FALSE(SyslogContains("Waiting for vomtd"));
    EXPECT_FALSE(SyslogContains("SIGKILL"));
}

TEST_F(Reboot, ADaemonThatNeverEndsIsKilled) {
    MakeInstalledSystem(true);
    const pid_t daemon = fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
        // Ignoring SIGTERM keeps a request to end from stopping the child, so the wait runs to the
        // end.
        signal(SIGTERM, SIG_IGN);
        for (;;) pause();
    }
    WriteTextFile(kVomtdPid, std::to_string(daemon) + "\n");
    EXPECT_EQ(UPDTRebootSetNextPowerOn(), 0);
    // Five one-second pauses, each logged with a count from 5 down to 1, then a final 3000 ms
    // after the SIGKILL line.
    EXPECT_EQ(sim::clock::PauseMilliseconds(getpid()), (std::vector<int64_t>{1000, 1000, 1000, 1000, 1000, 3000}));
    int status = 0;
    ASSERT_EQ(waitpid(daemon, &status, 0), daemon);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    sim::clock::Stop();
    std::vector<std::string> waits;
    for (const auto& line : CapturedSyslog()) {
        if (line.message.find("Waiting for vomtd terminatation --- ") != std::string::npos ||
            line.message.find("Send SIGKILL to Vomtd") != std::string::npos) {
            // The text up to the first space is dropped, so only the message itself is compared.
            waits.push_back(line.message.substr(line.message.find(' ') + 1));
        }
    }
    EXPECT_EQ(waits, (std::vector<std::string>{
                         "Waiting for vomtd terminatation --- 5", "Waiting for vomtd terminatation --- 4",
                         "Waiting for vomtd terminatation --- 3", "Waiting for vomtd terminatation --- 2",
                         "Waiting for vomtd terminatation --- 1", "Send SIGKILL to Vomtd"}));
    // The schedule is still sent after the daemon has been killed.
    EXPECT_EQ(SentSchedules().size(), 1u);
}

// ---- replacing and restoring the reboot program ----

TEST_F(Reboot, ReplaceThenRestoreGivesBackTheRemovedState) {
    // Replace saves the real reboot program as the backup and puts a copy of "updater" in its
    // place. On an installed system, the links for power-off and halt also become copies of the
    // real program, while a network install leaves them alone. Restore must then give back the
    // exact links and files found before.
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed system" : "network install");
        MakeInstalledSystem(installed);
        MakeRemovedState();
        const Disk removed = DiskNow();
        const std::string realReboot = removed.reboot.content;
        const std::string updater = ReadTextFile("updater");

        ASSERT_EQ(UPDTRebootReplaceBinaries(), 0);
        const Disk replaced = DiskNow();
        EXPECT_EQ(replaced.backup, (Node{true, false, realReboot}));
        EXPECT_EQ(replaced.reboot, (Node{true, false, updater}));
        const Node power = installed ? Node{true, false, realReboot} : removed.poweroff;
        const Node halt = installed ? Node{true, false, realReboot} : removed.halt;
        EXPECT_EQ(replaced.poweroff, power);
        EXPECT_EQ(replaced.halt, halt);
        EXPECT_EQ(access(kReboot, X_OK), 0);
        ASSERT_TRUE(RebootProgramsAreStandIns());

        ASSERT_EQ(UPDTRebootRestoreBinaries(), 0);
        EXPECT_EQ(DiskNow(), removed);
    }
}

TEST_F(Reboot, ReplaceRefusesToOverwriteAnEarlierBackup) {
    MakeInstalledSystem(true);
    MakeRemovedState();
    WriteTextFile(kBackup, "the real program, saved by an earlier replace");
    const Disk before = DiskNow();
    // The earlier backup may hold the only real program, so replace stops before touching
    // anything.
    EXPECT_EQ(UPDTRebootReplaceBinaries(), -1);
    EXPECT_EQ(DiskNow(), before);
    EXPECT_TRUE(SyslogContains("failed to backup reboot binary."));
}

TEST_F(Reboot, RestoreWithoutBackupChangesNothing) {
    MakeInstalledSystem(true);
    MakeRemovedState();
    const Disk before = DiskNow();
    EXPECT_EQ(UPDTRebootRestoreBinaries(), -1);
    EXPECT_EQ(DiskNow(), before);
    EXPECT_TRUE(SyslogContains("backup file does not exist."));
}

TEST_F(Reboot, RestoreTakesMissingProgramsAsRemoved) {
    MakeInstalledSystem(true);
    MakeRemovedState();
    const Disk removed = DiskNow();
    ASSERT_EQ(UPDTRebootReplaceBinaries(), 0);
    // All three programs are deleted after replace; restore must still rebuild the state from the
    // backup alone.
    for (const char* path : {kReboot, kPoweroff, kHalt}) fs::remove(path);
    EXPECT_EQ(UPDTRebootRestoreBinaries(), 0);
    EXPECT_EQ(DiskNow(), removed);
}

TEST_F(Reboot, RestoreReportsAFailingLink) {
    MakeInstalledSystem(true);
    MakeRemovedState();
    // The first ln call restores power-off and the second restores halt, as the logged lines show.
    // ln's status, 4, is returned as the result.
    for (auto [nth, line] : {std::pair{1, "failed to restore poweroff."}, std::pair{2, "failed to restore halt."}}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(UPDTRebootReplaceBinaries(), 0);
        {
            FailingProgram ln("/bin/ln", nth, 4);
            EXPECT_EQ(UPDTRebootRestoreBinaries(), 4);
        }
        EXPECT_TRUE(SyslogContains(line));
        // Even after the failed link, the backup is consumed and "/sbin/reboot" is the real
        // program again.
        EXPECT_EQ(NodeAt(kBackup), Node{});
        EXPECT_TRUE(LeadsToStandIn(kReboot));
        // The links are rebuilt so that the next round starts from the removed state.
        MakeRemovedState();
    }
}

// Each step of replace failed in turn: the real program is back at
// "/sbin/reboot" afterwards, and where the failure passes the removed state
// is back whole.
TEST_F(Reboot, AFailedReplaceLeavesTheRealRebootInPlace) {
    struct Case {
        const char* what;
        bool installed;
        int failingCopy;            // 0: none
        // A non-empty directory can't be removed like a file, which makes the removal step fail.
        const char* obstacle;       // a path made a non-empty directory, or nullptr
        int result;
        const char* line;
        bool removedStateBack;      // else only "/sbin/reboot" is sure to be back
    } cases[] = {
        {"power-off will not go", true, 0, kPoweroff, -1, "failed to remove original poweroff.", false},
        {"halt will not go", true, 0, kHalt, -1, "failed to remove original halt.", false},
        {"power-off copy", true, 1, nullptr, 7, "failed to create new poweroff.", true},
        {"halt copy", true, 2, nullptr, 7, "failed to create new halt.", true},
        {"reboot copy", true, 3, nullptr, 7, "failed to create new reboot.", true},
        {"reboot copy, network install", false, 1, nullptr, 7, "failed to create new reboot.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeInstalledSystem(c.installed);
        MakeRemovedState();
        const Disk removed = DiskNow();
        if (c.obstacle != nullptr) {
            fs::remove(c.obstacle);
            WriteTextFile(std::string(c.obstacle) + "/keep", "x");
        }
        ClearCapturedSyslog();
        {
            // The wrapper lives only inside this block, so the real cp is back before the disk is
            // checked.
            std::optional<FailingProgram> cp;
            if (c.failingCopy != 0) cp.emplace("/bin/cp", c.failingCopy, 7);
            EXPECT_EQ(UPDTRebootReplaceBinaries(), c.result);
        }
        EXPECT_TRUE(SyslogContains(c.line));
        const Disk after = DiskNow();
        EXPECT_EQ(after.reboot, removed.reboot);
        EXPECT_EQ(access(kReboot, X_OK), 0);
        // After every failure the backup is gone again, so a later replace is not refused.
        EXPECT_EQ(after.backup, Node{});
        if (c.removedStateBack) {
            EXPECT_EQ(after, removed);
        }
        // The obstacle is cleared and the links are rebuilt so the next case starts from the
        // removed state.
        if (c.obstacle != nullptr) fs::remove_all(c.obstacle);
        MakeRemovedState();
    }
}

TEST_F(Reboot, ReplaceWithoutARebootProgramChangesNothing) {
    MakeInstalledSystem(true);
    MakeRemovedState();
    fs::remove(kReboot);
    const Disk before = DiskNow();
    // Without a program to back up, replace fails at its first step and leaves the disk as it was.
    EXPECT_EQ(UPDTRebootReplaceBinaries(), -1);
    EXPECT_EQ(DiskNow(), before);
    EXPECT_TRUE(SyslogContains("failed to backup reboot binary."));
    InstallStandIn(kReboot, "reboot");  // for the fixture's own checks
}

}  // namespace
