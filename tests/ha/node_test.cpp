// Node host names, status words to bits to status, the pair's state and the
// synchronisation log paths.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ha/ha.h"
#include "ha/node.h"
#include "ha_fixture.h"
#include "sim/appliance/ha_node.h"
#include "support/sim.h"

namespace {

using zelm::test::ClearCapturedSyslog;
using zelm::test::ClusterStack;
using zelm::test::SetMachine;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Fixture for one pair member: HaPairTest makes this machine nodeA (host0) with the pair's
// configuration, then the node is made active and the status file removed. The stack_ member is
// built before SetUp runs, so live children are named by both pid files for the whole test.
class HaNode : public zelm::test::HaPairTest {
protected:
    void SetUp() override {
        HaPairTest::SetUp();
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
        // Each test writes its own status file, so none may be left from an earlier one.
        std::filesystem::remove(kHANodeStatusPath);
    }
    ClusterStack stack_;
};

// The words are matched anywhere in the text after the first colon and only in upper case, so
// "xxPENDINGxx" counts and "online" does not. The name is everything before that colon, spaces
// kept, and may be empty. A line without a colon is dropped. A later line replaces an earlier one
// for the same name, and the last line needs no line feed.
TEST(HaNodeStatusFile, WordsGiveBitsAndTheLastLineDecides) {
    const auto bits = ha::ParseNodeStatus(
        "nodeA: ONLINE STANDBY\n"
        "nodeB: OFFLINE UNCLEAN\n"
        "nodeC:xxPENDINGxx ONFAIL\n"
        "nodeD: ONLINE\n"
        "nodeD: nothing known\n"
        "nodeE : ONLINE\n"
        "no colon ONLINE\n"
        ":ONLINE\n"
        "nodeF: online\n"
        "nodeG:OFFLINE\n"
        "nodeG:ONLINE");
    // The bits are ONLINE 0x4, STANDBY 0x10, OFFLINE 0x8, UNCLEAN 0x2, ONFAIL 0x20 and PENDING
    // 0x40. For example nodeA's ONLINE STANDBY is 0x4 | 0x10 = 0x14.
    const std::unordered_map<std::string, int> expected{
        {"nodeA", 0x14}, {"nodeB", 0xA}, {"nodeC", 0x60}, {"nodeD", 0},  {"nodeE ", 0x4},
        {"", 0x4},       {"nodeF", 0},   {"nodeG", 0x4},
    };
    EXPECT_EQ(bits, expected);
}

TEST_F(HaNode, StatusFromTheCrmBits) {
    struct Case {
        const char* words;
        int bits, status;
        const char* name;
    } cases[] = {
        {"ONLINE", 0x4, 3, "online"},
        {"ONLINE STANDBY", 0x14, 4, "warning_online"},
        {"OFFLINE UNCLEAN", 0xA, 6, "offline"},
        {"OFFLINE", 0x8, 6, "offline"},
        {"OFFLINE STANDBY", 0x18, 5, "warning_offline"},
        {"ONFAIL ONLINE", 0x24, 7, "error"},
        {"PENDING", 0x40, 0, "unknown"},
        {"", 0, 0, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // The second line belongs to "nodeB " with a space, so it never overrides nodeB's bits.
        // The name must match exactly.
        WriteTextFile(kHANodeStatusPath, std::string("nodeB:") + c.words + "\nnodeB :ONFAIL\n");
        EXPECT_EQ(HANodeGetCrmStatus("nodeB"), c.bits);
        // Seen from nodeA, the remote node and host1 are both nodeB. ONFAIL outranks ONLINE (0x24
        // gives 7), and STANDBY turns online and offline into their warnings.
        EXPECT_EQ(HANodeGetStatus(HA_NODE_REMOTE), c.status);
        EXPECT_EQ(HANodeGetStatus(HA_NODE_HOST1), c.status);
        EXPECT_STREQ(HANodeStatusName(c.status), c.name);
    }
    ClearCapturedSyslog();
    // The local node has type 1, so the INFO line reports node 1 with bits 0x0.
    EXPECT_EQ(HANodeGetStatus(HA_NODE_LOCAL), 0) << "nodeA has no line";
    EXPECT_TRUE(SyslogContains("[HA-INFO] node.cpp:"));
    EXPECT_TRUE(SyslogContains(": node:1. crmst:0x0"));
    EXPECT_EQ(HANodeGetCrmStatus(nullptr), 0);
    EXPECT_TRUE(SyslogContains(": Invalid argument"));
    std::filesystem::remove(kHANodeStatusPath);
    EXPECT_EQ(HANodeGetStatus(HA_NODE_HOST1), 0);
    EXPECT_TRUE(SyslogContains(": Failed to open /tmp/ha/ha_node_status: No such file or directory"));
    // Without its directory the file is as missing, not refused.
    std::filesystem::remove_all(kHADir);
    ClearCapturedSyslog();
    EXPECT_EQ(HANodeGetCrmStatus("nodeB"), 0);
    EXPECT_TRUE(SyslogContains(": Failed to open /tmp/ha/ha_node_status: No such file or directory"));
    EXPECT_FALSE(SyslogContains("Not using /tmp/ha/"));
}

TEST_F(HaNode, StatusWithoutTheClusterOrAMatchingHost) {
    WriteTextFile(kHANodeStatusPath, "nodeA:ONLINE\nnodeB:ONLINE\n");
    // Types 0 and 5 are out of range, so they give 0 while the cluster runs.
    EXPECT_EQ(HANodeGetStatus(0), 0);
    EXPECT_EQ(HANodeGetStatus(5), 0);
    stack_.StopPacemaker();
    // With pacemaker's pid gone, the local node and host0 report 1 (standalone). Types 2, 4 and 5
    // report 2 (none).
    const int expected[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 2}};
    for (const auto& [node, status] : expected) EXPECT_EQ(HANodeGetStatus(node), status) << node;
    // The new stack rewrites both pid files with live children, so the cluster counts as running
    // again.
    ClusterStack running;
    // nodeC matches neither configured host, so the local node cannot be resolved.
    SetMachine("nodeC");
    ClearCapturedSyslog();
    EXPECT_EQ(HANodeGetStatus(HA_NODE_LOCAL), 0);
    EXPECT_TRUE(SyslogContains(": Failed to check node 1"));
    EXPECT_EQ(HANodeGetStatus(HA_NODE_HOST0), 3) << "configured hosts need no match";
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\n");
    // Removing the cache makes the shortened configuration be read again.
    std::filesystem::remove(kHAConfCachePath);
    EXPECT_EQ(HANodeGetStatus(HA_NODE_HOST1), 2) << "no host1: none";
}

TEST_F(HaNode, HostOfANodeType) {
    struct Case {
        const char* machine;
        int node;
        int result;
        const char* host;
    } cases[] = {
        {"nodeA", 1, 1, "nodeA"}, {"nodeA", 2, 1, "nodeB"}, {"nodeB", 1, 1, "nodeB"},
        {"nodeB", 2, 1, "nodeA"}, {"nodeB", 3, 1, "nodeA"}, {"nodeB", 4, 1, "nodeB"},
    };
    // Types 1 and 2 are the local and remote node of the machine. Types 3 and 4 are host0 and
    // host1 whatever the machine is.
    for (const auto& c : cases) {
        SetMachine(c.machine);
        char out[64] = {};
        EXPECT_EQ(HANodeGetHost(c.node, out, sizeof out), c.result) << c.machine << " " << c.node;
        EXPECT_STREQ(out, c.host);
    }
    char out[4] = "abc";
    ClearCapturedSyslog();
    EXPECT_EQ(HANodeGetHost(5, out, sizeof out), 0);
    EXPECT_TRUE(SyslogContains(": Invalid argument"));
    EXPECT_EQ(HANodeGetHost(3, out, 0), 0);
    EXPECT_EQ(HANodeGetHost(3, out, -1), 0);
    EXPECT_STREQ(out, "abc") << "no size, no write";
    // A buffer of four bytes keeps "nod" and its terminator, and the call still reports success.
    EXPECT_EQ(HANodeGetHost(3, out, sizeof out), 1);
    EXPECT_STREQ(out, "nod");
    WriteTextFile(kHAConfPath, "host0=\"\"\n");
    std::filesystem::remove(kHAConfCachePath);
    EXPECT_EQ(HANodeGetHost(3, out, sizeof out), 0);
    EXPECT_TRUE(SyslogContains("[HA-DEBUG] node.cpp:"));
    EXPECT_TRUE(SyslogContains(": Failed to get host"));
}

TEST_F(HaNode, ClusterStateOfThePair) {
    struct Case {
        const char* status;
        int state;
    } cases[] = {
        {"nodeA:ONLINE\nnodeB:ONLINE\n", 1},
        {"nodeA:ONLINE\n", 2},  // host1 known but without bits: unknown
        {"nodeA:ONLINE STANDBY\nnodeB:ONLINE\n", 2},
        {"nodeA:ONFAIL\nnodeB:ONLINE\n", 3},
        {"nodeA:OFFLINE\nnodeB:ONLINE\n", 2},
    };
    // 1 means both nodes are plainly online. A standby, offline or unknown node gives 2, and
    // ONFAIL gives 3.
    for (const auto& c : cases) {
        WriteTextFile(kHANodeStatusPath, c.status);
        EXPECT_EQ(HAGetClusterState(), c.state) << c.status;
    }
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\n");
    std::filesystem::remove(kHAConfCachePath);
    WriteTextFile(kHANodeStatusPath, "nodeA:ONLINE\n");
    // With no host1 name the state is 5, even though nodeA's line says ONLINE.
    EXPECT_EQ(HAGetClusterState(), 5) << "host1 without a name: none";
    stack_.StopPacemaker();
    EXPECT_EQ(HAGetClusterState(), 4);
    ClusterStack running;
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    // A live cluster stack does not count on a node that is not in high availability, so the state
    // stays 4.
    EXPECT_EQ(HAGetClusterState(), 4);
}

TEST_F(HaNode, SyncLogPaths) {
    struct Case {
        const char* machine;
        int node, kind;
        int result;
        const char* path;
        const char* log;
    } cases[] = {
        {"nodeB", 1, 0, 0, "/var/lib/ha/sync/zelmha_right.log", nullptr},
        {"nodeB", 2, 1, 0, "/var/lib/ha/sync/zelmlogset_left.log", nullptr},
        {"nodeA", 1, 1, 0, "/var/lib/ha/sync/zelmlogset_left.log", nullptr},
        {"nodeC", 4, 0, 0, "/var/lib/ha/sync/zelmha_right.log", nullptr},
        {"nodeB", 1, 2, -1, "", ": Failed to get log prefix"},
        {"nodeB", 5, 0, -1, "", ": Unknown node type: 5"},
        {"nodeC", 1, 0, -1, "", ": Unknown node type: 0"},
        {"nodeB", 0, 0, -1, "", ": Unknown node type"},
    };
    // Kind 0 gives zelmha and kind 1 gives zelmlogset, while kind 2 has no prefix. Host0 (nodeA)
    // logs to "left" and host1 (nodeB) to "right". On nodeC the local node resolves to type 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + std::to_string(c.node) + "/" + std::to_string(c.kind));
        SetMachine(c.machine);
        char out[64] = {};
        ClearCapturedSyslog();
        EXPECT_EQ(HANodeGetSyncLogPath(c.node, c.kind, out, sizeof out), c.result);
        EXPECT_STREQ(out, c.path);
        if (c.log != nullptr) {
            EXPECT_TRUE(SyslogContains(c.log));
        }
    }
    char out[16] = "abc";
    EXPECT_EQ(HANodeGetSyncLogPath(3, 0, out, sizeof out), -1) << "a path that does not fit";
    EXPECT_EQ(HANodeGetSyncLogPath(3, 0, out, 0), -1);
    ClearCapturedSyslog();
    stack_.StopPacemaker();
    // The buffer is still too small, so only the WARN line tells this failure apart from the one
    // above.
    EXPECT_EQ(HANodeGetSyncLogPath(3, 0, out, sizeof out), -1);
    EXPECT_TRUE(SyslogContains("[HA-WARN] node.cpp:"));
    EXPECT_TRUE(SyslogContains(": HA is not running"));
}

TEST(HaNodeStatusName, NamesAndOutOfRange) {
    const char* names[] = {"unknown", "standalone", "none", "online", "warning_online", "warning_offline",
                           "offline", "error"};
    // Statuses 0 to 7 index this table. Anything outside it, such as 8 or -1, is named "unknown".
    for (int status = 0; status < 8; ++status) EXPECT_STREQ(HANodeStatusName(status), names[status]);
    EXPECT_STREQ(HANodeStatusName(8), "unknown");
    EXPECT_STREQ(HANodeStatusName(-1), "unknown");
}

}  // namespace
