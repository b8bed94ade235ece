// Cluster daemons, enabled interfaces, binding progress, cluster addresses,
// the tools' environment and the first-line removal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ha/ha.h"
#include "ha/status.h"
#include "ha_fixture.h"
#include "platform/errors.h"
#include "sim/appliance/ha_node.h"
#include "support/sim.h"

namespace {

using zelm::test::ClearCapturedSyslog;
using zelm::test::Daemon;
using zelm::test::DeadPid;
using zelm::test::HaPairTest;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Daemon gives a live pid, and DeadPid one with no process behind it. Both daemons alive gives 1.
// If exactly one runs, the answer is 0 and the mismatch is logged. If neither runs, as with a dead
// pid and a missing file, the answer is 0 and nothing is logged.
TEST(HaDaemons, ClusterRunsOnlyWithBothDaemons) {
    Daemon daemon;
    const std::string alive = std::to_string(daemon.pid()) + "\n";
    const std::string dead = std::to_string(DeadPid()) + "\n";
    struct Case {
        const char* corosync;  // pid file content, nullptr: none
        const char* pacemaker;
        int result;
        const char* mismatch;
    } cases[] = {
        {alive.c_str(), alive.c_str(), 1, nullptr},
        {alive.c_str(), dead.c_str(), 0, "ERROR. corosync:1. pcmk:0."},
        {nullptr, alive.c_str(), 0, "ERROR. corosync:0. pcmk:1."},
        {dead.c_str(), nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        // Both pid files are removed each round, so a file from the previous case cannot leak into
        // the next one.
        std::filesystem::remove(kHACorosyncPidFile);
        std::filesystem::remove(kHAPacemakerPidFile);
        if (c.corosync != nullptr) WriteTextFile(kHACorosyncPidFile, c.corosync);
        if (c.pacemaker != nullptr) WriteTextFile(kHAPacemakerPidFile, c.pacemaker);
        ClearCapturedSyslog();
        EXPECT_EQ(HAIsClusterRunning(), c.result);
        if (c.mismatch != nullptr) {
            EXPECT_TRUE(SyslogContains(c.mismatch)) << c.mismatch;
        } else {
            EXPECT_FALSE(SyslogContains("ERROR. corosync:"));
        }
    }
}

using HaIfList = HaPairTest;

// Indexes are taken in order, each plain interface before its bond. ha_if_enabled1="TRUE" is not
// listed, so the enabled check is case-sensitive. Index 3 has no address and is still listed; its
// name is cut to 15 characters.
TEST_F(HaIfList, EnabledInterfacesInIndexOrderPlainBeforeBond) {
    WriteTextFile(kHAConfPath,
                  "ha_if_enabled0=\"true\"\nha_if0=\"eth0\"\nha_ip0=\"10.0.0.1\"\nha_netmask0=\"255.255.255.0\"\n"
                  "ha_bond_if_enabled0=\"true\"\nha_bond_if0=\"bond0\"\nha_bond_ip0=\"10.0.1.1\"\n"
                  "ha_bond_netmask0=\"255.255.0.0\"\n"
                  "ha_if_enabled1=\"TRUE\"\nha_if1=\"eth1\"\n"
                  "ha_if_enabled3=\"true\"\nha_if3=\"ovs_eth3_with_a_long_name\"\n");
    std::vector<HAIfInfo> list(kHAIfListSize);
    // Filling every byte with 'x' makes any field the call does not write, or does not terminate,
    // show up in the checks below.
    std::memset(list.data(), 'x', sizeof(HAIfInfo) * list.size());
    ClearCapturedSyslog();
    // The result is the number of entries filled.
    ASSERT_EQ(HAGetEnabledIfList(list.data(), kHAIfListSize), 3);
    EXPECT_STREQ(list[0].szIfName, "eth0");
    EXPECT_STREQ(list[0].szAddress, "10.0.0.1");
    EXPECT_STREQ(list[0].szNetmask, "255.255.255.0");
    EXPECT_STREQ(list[1].szIfName, "bond0");
    EXPECT_STREQ(list[1].szNetmask, "255.255.0.0");
    EXPECT_STREQ(list[2].szIfName, "ovs_eth3_with_a") << "cut to 15 characters";
    EXPECT_STREQ(list[2].szAddress, "") << "an unreadable field stays empty";
    EXPECT_EQ(list[2].reserved, 0);
    EXPECT_STREQ(list[3].szIfName, "") << "the rest is zeroed";
    EXPECT_TRUE(SyslogContains(": Failed to get ip from conf. 3."));
    EXPECT_TRUE(SyslogContains(": Failed to get bond if from conf. 5."));

    // A capacity below kHAIfListSize, here 11, is refused, as is a null list.
    EXPECT_EQ(HAGetEnabledIfList(list.data(), 11), -1);
    EXPECT_EQ(HAGetEnabledIfList(nullptr, kHAIfListSize), -1);
}

// Twenty-four interfaces are enabled, in index order eth0, bond0, eth1, and so on. The twelve
// slots end at eth5 and bond5, and the other twelve are reported as left out.
TEST_F(HaIfList, MoreThanTwelveEnabledFillTwelve) {
    std::string conf;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        conf += "ha_if_enabled" + n + "=true\nha_if" + n + "=eth" + n + "\n";
        conf += "ha_bond_if_enabled" + n + "=true\nha_bond_if" + n + "=bond" + n + "\n";
    }
    WriteTextFile(kHAConfPath, conf);
    auto list = std::make_unique<HAIfInfo[]>(kHAIfListSize);  // exactly twelve: a write past them is caught
    ClearCapturedSyslog();
    ASSERT_EQ(HAGetEnabledIfList(list.get(), kHAIfListSize), 12);
    EXPECT_STREQ(list[10].szIfName, "eth5");
    EXPECT_STREQ(list[11].szIfName, "bond5");
    EXPECT_TRUE(SyslogContains("[HA-WARN] ha.cpp:"));
    EXPECT_TRUE(SyslogContains(": 12 enabled interfaces left out"));
}

class HaProgress : public ::testing::Test {
protected:
    // The test body calls SetUp again before each case, to reset between cases.
    void SetUp() override {
        std::filesystem::remove(kHAStatusPath);
        std::filesystem::remove(kHAPassiveBindingMarker);
    }
};

// A value of 3, -2 or 0 counts as passive binding and 7 does not, unless the marker exists; the
// marker alone is enough. "abc" reads as 0. Values outside int range, or a missing BINDING key,
// fail with -1 and leave 0 in the output.
TEST_F(HaProgress, StagesAndPassiveBinding) {
    struct Case {
        const char* status;  // nullptr: no file
        bool marker;
        int result, binding, passive;
    } cases[] = {
        {"BINDING=\"3\"\n", false, 0, 3, 1},
        {"BINDING=\"7\"\n", false, 0, 7, 0},
        {"BINDING=\"7\"\n", true, 0, 7, 1},
        {"BINDING=\"-2\"\n", false, 0, -2, 1},
        {"BINDING=\"abc\"\n", false, 0, 0, 1},
        {"BINDING=\"2147483648\"\n", false, -1, 0, 0},
        {"BINDING=\"-2147483649\"\n", false, -1, 0, 0},
        {"UNBINDING=\"3\"\n", false, -1, 0, 0},
        {nullptr, false, -1, 0, 0},
        {nullptr, true, -1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status != nullptr ? c.status : "no file");
        SetUp();
        if (c.status != nullptr) WriteTextFile(kHAStatusPath, c.status);
        if (c.marker) WriteTextFile(kHAPassiveBindingMarker, "");
        // Starting at 99 shows the getter writes 0 even when it fails.
        int value = 99;
        ClearCapturedSyslog();
        EXPECT_EQ(HAGetBindingProgress(&value), c.result);
        EXPECT_EQ(value, c.binding);
        if (c.result != 0) {
            EXPECT_TRUE(SyslogContains(": Failed to get binding progress [0x"));
        }
        EXPECT_EQ(HAIsPassiveBinding(), c.passive);
    }
}

// The first set creates the file with mode 0644. A later set rewrites its own key in place and
// keeps the other one: "UNBINDING" stays first and "BINDING" comes after.
TEST_F(HaProgress, SetCreatesAPrivateFileAndKeepsTheOtherKey) {
    ASSERT_EQ(HASetUnbindingProgress(2), 0);
    EXPECT_EQ(ReadTextFile(kHAStatusPath), "UNBINDING=\"2\"\n");
    struct stat st {};
    ASSERT_EQ(stat(kHAStatusPath, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(HASetBindingProgress(-5), 0);
    ASSERT_EQ(HASetUnbindingProgress(4), 0);
    EXPECT_EQ(ReadTextFile(kHAStatusPath), "UNBINDING=\"4\"\nBINDING=\"-5\"\n");
    int value = 0;
    EXPECT_EQ(HAGetUnbindingProgress(&value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(HAGetBindingProgress(nullptr), -1);

    std::filesystem::remove(kHAStatusPath);
    // With /tmp full, the set fails and must not leave a half-made status file behind.
    zelm::test::MountStuckDir("/tmp", {}, zelm::test::Stuck::kFull);
    EXPECT_EQ(HASetBindingProgress(1), -1);
    EXPECT_FALSE(std::filesystem::exists(kHAStatusPath)) << "no empty status file left behind";
    // Unmounting restores the real /tmp for the tests that follow.
    zelm::test::UnmountBelow("/tmp");
}

// A status file owned by another uid is neither read nor rewritten. The get zeroes its output, the
// file keeps its content, and passive binding reads as 0.
TEST_F(HaProgress, StatusFileOfAnotherUserIsRefused) {
    WriteTextFile(kHAStatusPath, "BINDING=\"3\"\n");
    ASSERT_EQ(chown(kHAStatusPath, 1234, 1234), 0);
    int value = 99;
    ClearCapturedSyslog();
    EXPECT_EQ(HAGetBindingProgress(&value), -1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(HASetBindingProgress(5), -1);
    EXPECT_TRUE(SyslogContains(": Failed to set binding progress [0x"));
    EXPECT_TRUE(SyslogContains("Ignoring /tmp/.ha.status: owned by uid 1234"));
    EXPECT_EQ(ReadTextFile(kHAStatusPath), "BINDING=\"3\"\n");
    EXPECT_EQ(HAIsPassiveBinding(), 0);
}

// Lines in the address files are compared after trimming blanks and the carriage return. A null
// address gives 0, and so does any address while the node is not running high availability.
TEST(HaClusterAddress, ListedAddressesWhileHighAvailabilityRuns) {
    WriteTextFile(kHALocalAddresses, "10.0.0.1\n");
    WriteTextFile(kHARemoteAddresses, "  10.0.0.2\r\n");
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
    EXPECT_EQ(HAIsClusterAddress("10.0.0.1"), 1);
    EXPECT_EQ(HAIsClusterAddress("10.0.0.2"), 1);
    EXPECT_EQ(HAIsClusterAddress("10.0.0.3"), 0);
    EXPECT_EQ(HAIsClusterAddress(nullptr), 0);
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    EXPECT_EQ(HAIsClusterAddress("10.0.0.1"), 0);
}

// The package's bin and sbin directories are put in front and /usr/local/bin at the end, each only
// if missing. Only whole elements count, so "/opt/usr/local/bin" and sbin+"2" do not. An unset or
// empty PATH gets no empty element.
TEST(HaEnvSetup, PackageDirectoriesWithoutEmptyElements) {
    const std::string bin = "/var/packages/Pairvane/target/usr/bin";
    const std::string sbin = "/var/packages/Pairvane/target/sbin";
    struct Case {
        const char* name;
        bool set;
        std::string path;
        std::string expected;
    } cases[] = {
        {"unset", false, "", bin + ":" + sbin + ":/usr/local/bin"},
        {"empty", true, "", bin + ":" + sbin + ":/usr/local/bin"},
        {"ordinary", true, "/usr/bin:/bin", bin + ":" + sbin + ":/usr/bin:/bin:/usr/local/bin"},
        {"all present", true, "/bin:" + bin + ":/usr/local/bin:" + sbin, "/bin:" + bin + ":/usr/local/bin:" + sbin},
        {"only inside longer directories", true, "/opt/usr/local/bin:" + sbin + "2",
         bin + ":" + sbin + ":/opt/usr/local/bin:" + sbin + "2:/usr/local/bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unsetting OCF_ROOT first shows that HAEnvSetup sets it on every call.
        unsetenv("OCF_ROOT");
        if (c.set) {
            setenv("PATH", c.path.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        ASSERT_EQ(HAEnvSetup(), 0);
        EXPECT_EQ(std::string(std::getenv("PATH")), c.expected);
        EXPECT_STREQ(std::getenv("OCF_ROOT"), "/var/packages/Pairvane/target/lib/ocf/");
    }
}

class HaRemoveFirstLine : public ::testing::Test {
protected:
    static constexpr char kDir[] = "/tmp/lines";
    static constexpr char kPath[] = "/tmp/lines/queue";
    void SetUp() override {
        // A mount left by an earlier test would make remove_all fail, so it goes first.
        zelm::test::UnmountBelow(kDir);
        std::filesystem::remove_all(kDir);
        std::filesystem::create_directories(kDir);
    }
};

// "no line feed" fits exactly: 4 characters plus the NUL in 5 bytes. In the last case "one\n"
// needs 5 bytes but gets 4, so the call fails and leaves the file and out alone. An empty file
// succeeds without touching out.
TEST_F(HaRemoveFirstLine, MovesTheFirstLineOut) {
    struct Case {
        const char* name;
        const char* content;
        int len;
        int result;
        const char* out;
        const char* after;
    } cases[] = {
        {"three lines", "one\ntwo\nthree\n", 64, 0, "one\n", "two\nthree\n"},
        {"one line", "only\n", 64, 0, "only\n", ""},
        {"no line feed", "only", 5, 0, "only", ""},
        {"empty", "", 64, 0, "untouched", ""},
        {"first line does not fit", "one\ntwo\n", 4, -1, "untouched", "one\ntwo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(kPath, c.content);
        // A mode and owner the test would not get by default make it visible whether the rewritten
        // file keeps them.
        ASSERT_EQ(chmod(kPath, 0640), 0);
        ASSERT_EQ(chown(kPath, 1234, 1235), 0);
        char out[64] = "untouched";
        EXPECT_EQ(HARemoveFirstLine(kPath, out, c.len), c.result);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(ReadTextFile(kPath), c.after);
        struct stat st {};
        ASSERT_EQ(stat(kPath, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 1235u);
        // Only "queue" remains, so no temporary file is left in the directory.
        EXPECT_EQ(zelm::test::NamesIn(kDir), std::set<std::string>{"queue"});
    }
    // The last case was the failing one, so the error record is its ERR_BUFFER_TOO_SMALL.
    EXPECT_EQ(KWORCErrGet(), ERR_BUFFER_TOO_SMALL);
}

TEST_F(HaRemoveFirstLine, RefusalsLeaveEverythingAlone) {
    WriteTextFile(kPath, "one\ntwo\n");
    char out[16] = "untouched";
    EXPECT_EQ(HARemoveFirstLine(kPath, out, 0), -1);
    EXPECT_EQ(HARemoveFirstLine(kPath, out, -1), -1);
    EXPECT_EQ(HARemoveFirstLine(nullptr, out, 16), -1);
    EXPECT_EQ(HARemoveFirstLine(kPath, nullptr, 16), -1);
    EXPECT_EQ(HARemoveFirstLine("/tmp/lines/none", out, 16), -1);
    EXPECT_EQ(HARemoveFirstLine(kDir, out, 16), -1);
    ASSERT_EQ(mkfifo("/tmp/lines/fifo", 0600), 0);
    // A FIFO is refused like a directory or a missing path; the call only works on regular files.
    EXPECT_EQ(HARemoveFirstLine("/tmp/lines/fifo", out, 16), -1) << "only regular files";
    std::filesystem::remove("/tmp/lines/fifo");
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(ReadTextFile(kPath), "one\ntwo\n");

    for (const auto how : {zelm::test::Stuck::kFull, zelm::test::Stuck::kReadOnly}) {
        zelm::test::MountStuckDir(kDir, {{"queue", "one\ntwo\n"}}, how);
        // Taking the names after mounting lets the comparison show that no temporary file was
        // left.
        const auto names = zelm::test::NamesIn(kDir);
        EXPECT_EQ(HARemoveFirstLine(kPath, out, 16), -1);
        EXPECT_STREQ(out, "untouched") << "out is written only once the file is";
        EXPECT_EQ(ReadTextFile(kPath), "one\ntwo\n");
        EXPECT_EQ(zelm::test::NamesIn(kDir), names);
    }
    zelm::test::UnmountBelow(kDir);
}

}  // namespace
