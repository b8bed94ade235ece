// Cluster resources and constraints through the scripted cluster tools:
// exact argument vectors, the repeat-until-shown loop on the virtual clock,
// the IP agent, rule constraints, clean state and refused names.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crm_fixture.h"
#include "ha/crm.h"
#include "ha/util.h"
#include "platform/errors.h"

namespace {

using zelm::test::Argv;
using zelm::test::ClearCapturedSyslog;
using zelm::test::HaCrmTest;
using zelm::test::PausedSeconds;
using zelm::test::Rc;
using zelm::test::Sleeps;
using zelm::test::ScriptedAnswer;
using zelm::test::SetNodeStatus;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

using HaCrm = HaCrmTest;

// A match means IP is unmanaged, and HACrmIsManaged then returns 0. No match returns 1.
const std::string kIsManagedIP =
    "//nvpair[@id=\"IP-meta_attributes-is-managed\" and @name=\"is-managed\" and @value=\"false\"]";
const Argv kUnmanageIP{"--resource", "IP", "--set-parameter", "is-managed", "--meta", "--parameter-value", "false"};
const Argv kManageIP{"--resource", "IP", "--set-parameter", "is-managed", "--meta", "--parameter-value", "true"};

TEST_F(HaCrm, QueriesSendTheirExactArguments) {
    // Exit 0 answers every cibadmin call as found.
    const ScriptedAnswer found = Rc("*", 0);
    Answer(kHACrmCibadmin, {found});
    struct Case {
        const char* name;
        std::function<int()> run;
        int result;
        Argv argv;
    } cases[] = {
        {"is managed", [] { return HACrmIsManaged("IP"); }, 0, {"-Ql", "--xpath", kIsManagedIP}},
        {"target role", [] { return HACrmHasTargetRole("DRBD"); }, 1,
         {"-Ql", "--xpath", "//nvpair[@id=\"DRBD-meta_attributes-target-role\" and @name=\"target-role\"]"}},
        {"constraint", [] { return HACrmHasConstraint("RULE_MEMSIZE"); }, 1,
         {"-Ql", "--xpath", "//rsc_location[@id='RULE_MEMSIZE']"}},
        {"constraint set", [] { return HACrmIsConstraintSet(HA_NODE_REMOTE, 5); }, 1,
         {"--query", "--xpath", "//rsc_location[@id=\"RULE_SB_nodeB\" and @node=\"nodeB\"]"}},
        {"rule constraint", [] { return HACrmHasRuleConstraint(HA_NODE_LOCAL); }, 1,
         {"--query", "--local", "--xpath",
          "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_SPACE_SYNC\" or @id=\"RULE_SERV_FAIL\" or "
          "@id=\"RULE_MEMSIZE\" or @id=\"RULE_PING_SERVER\" or @id=\"RULE_VER_MISMATCH\" or @id=\"RULE_SB_nodeA\") "
          "and (@node=\"nodeA\")]"}},
        {"failed operations", [] { return HACrmHasFailedOp(HA_NODE_LOCAL); }, 1,
         {"--query", "--local", "--xpath", "//node_state[@id=\"nodeA\"]//nvpair[contains(@id,\"fail-count\")]"}},
        {"node exists", [] { return HACrmIsNodeExist(HA_NODE_HOST1); }, 1,
         {"--query", "--local", "--xpath", "//node[@id=\"nodeB\"]"}},
        {"admin epoch", [] { return HACrmBumpAdminEpoch(); }, 0,
         {"--modify", "--xml-text", "<cib admin_epoch=\"admin_epoch++\"/>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetCalls();
        Answer(kHACrmCibadmin, {found});
        EXPECT_EQ(c.run(), c.result);
        // Each query must be a single cibadmin call with exactly these arguments.
        EXPECT_EQ(Calls(kHACrmCibadmin), std::vector<Argv>{c.argv});
        Answer(kHACrmCibadmin, {Rc("*", 1)});
        // Only the cases that return 1 on a match are rerun with exit 1. The is-managed query and
        // the epoch bump read exit 1 differently.
        if (c.result == 1) {
            EXPECT_EQ(c.run(), 0) << "exit 1 is not found";
        }
    }
    Answer(kHACrmCibadmin, {Rc("*", 7)});
    // The epoch bump passes the tool's exit status through unchanged.
    EXPECT_EQ(HACrmBumpAdminEpoch(), 7) << "the tool's status";
    std::filesystem::remove(kHACrmCibadmin);
    // With the tool gone, the is-managed query reads as "managed" (1) and the target-role query as
    // absent (0).
    EXPECT_EQ(HACrmIsManaged("IP"), 1) << "a tool that cannot run finds nothing";
    EXPECT_EQ(HACrmHasTargetRole("DRBD"), 0);
}

TEST_F(HaCrm, ChangesRepeatUntilTheQueryShowsThem) {
    // Already unmanaged: one change, one query, no pause.
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    // The unmanage change is shown by its first check, so it runs once with no pause.
    EXPECT_EQ(HACrmUnmanageIP(), 0);
    EXPECT_EQ(Calls(kHACrmResource), std::vector<Argv>{kUnmanageIP});
    EXPECT_EQ(PausedSeconds(), 0);
    EXPECT_TRUE(SyslogContains("[HA-NOTICE] libcrm.cpp:"));
    EXPECT_TRUE(SyslogContains(": HA crm unmanage IP"));
    // Never shown: five runs, four pauses of 3 seconds, still 0.
    ForgetCalls();
    Answer(kHACrmCibadmin, {Rc("*", 1)});
    EXPECT_EQ(HACrmUnmanageIP(), 0);
    // Five changes with four 3 s pauses between them. The call still returns 0 after the timeout
    // and logs an error.
    EXPECT_EQ(Calls(kHACrmResource), std::vector<Argv>(5, kUnmanageIP));
    EXPECT_EQ(Sleeps(), (std::vector<int64_t>{3, 3, 3, 3}));
    EXPECT_TRUE(SyslogContains("[HA-ERROR] libcrm.cpp:"));
    EXPECT_TRUE(SyslogContains(": check IP timeout"));
    const char* argv[] = {kHACrmShell, "x", nullptr};
    // The check already gives the wanted value 1, so running with these arguments returns 1. With
    // null arguments the result is 0.
    EXPECT_EQ(HACrmRunAndCheck("DRBD", HACrmIsManaged, 1, argv), 1);
    EXPECT_EQ(HACrmRunAndCheck("DRBD", HACrmIsManaged, 0, nullptr), 0);
}

TEST_F(HaCrm, RestartIPStopsAndStartsTheAgentAlone) {
    // Unmanaged at the first query, managed at the second.
    Answer(kHACrmCibadmin, {Rc("*", 0, "", 1, 1)});
    EXPECT_EQ(HACrmRestartIP(), 0);
    // The IP agent is stopped and started directly, between the unmanage and the manage changes.
    EXPECT_EQ(Calls(kHACrmIPaddr2), (std::vector<Argv>{{"stop"}, {"start"}}));
    EXPECT_EQ(Calls(kHACrmResource), (std::vector<Argv>{kUnmanageIP, kManageIP}));
    // A failed stop never starts; a killed start fails too; either way the
    // IP stays unmanaged.
    ForgetCalls();
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    // The stop exits 1: no start follows, and IP is never set back to managed.
    Answer(kHACrmIPaddr2, {Rc("stop", 1)});
    EXPECT_EQ(HACrmRestartIP(), -1);
    EXPECT_EQ(Calls(kHACrmIPaddr2), std::vector<Argv>{{"stop"}});
    EXPECT_EQ(Calls(kHACrmResource), std::vector<Argv>{kUnmanageIP});
    EXPECT_TRUE(SyslogContains(": Failed to stop ip"));
    ForgetCalls();
    // The stop succeeds, but the start kills itself with SIGKILL, so death by a signal must count
    // as failure.
    WriteTextFile(kHACrmIPaddr2, "#!/bin/sh\n[ \"$1\" = stop ] && exit 0\nkill -KILL $$\n");
    std::filesystem::permissions(kHACrmIPaddr2, std::filesystem::perms(0755));
    EXPECT_EQ(HACrmRestartIP(), -1);
    EXPECT_EQ(Calls(kHACrmResource), std::vector<Argv>{kUnmanageIP});
    EXPECT_TRUE(SyslogContains(": Failed to start ip"));
}

TEST_F(HaCrm, TheAgentGetsItsStatusThroughIgnoredChildSignals) {
    // The agent exits 0 only when its sole argument is "stop" and its environment holds nothing
    // but OCF_ROOT (PWD aside). Otherwise it exits 3.
    WriteTextFile(kHACrmIPaddr2, "#!/bin/sh\n[ \"$*\" = stop ] && [ \"$(env | grep -v ^PWD=)\" = \"OCF_ROOT=/var/packages/Pairvane/target/lib/ocf\" ] || exit 3\n");
    std::filesystem::permissions(kHACrmIPaddr2, std::filesystem::perms(0755));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    // With SIGCHLD ignored, children are reaped automatically. The run must still read the agent's
    // exit status.
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
    EXPECT_EQ(HACrmRunIPaddr2(1), 1);
    EXPECT_EQ(HACrmRunIPaddr2(0), 0) << "start is not stop";
    struct sigaction after {};
    sigaction(SIGCHLD, &saved, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << "the caller's disposition comes back";
    std::filesystem::remove(kHACrmIPaddr2);
    // A missing agent reads as failure (0).
    EXPECT_EQ(HACrmRunIPaddr2(1), 0);
}

TEST_F(HaCrm, RuleIds) {
    struct Case {
        int rule;
        const char* host;
        int result;
        const char* id;
    } cases[] = {
        {0, nullptr, 1, "RULE_SYNC_DONE"}, {4, "x", 1, "RULE_PING_SERVER"}, {5, "nodeB", 1, "RULE_SB_nodeB"},
        {6, nullptr, 1, "RULE_VER_MISMATCH"}, {5, nullptr, 0, "untouched"}, {7, "nodeB", 0, "untouched"},
        {-1, "nodeB", 0, "untouched"},        {5, "a\"b", 0, "untouched"},
    };
    for (const auto& c : cases) {
        char out[kHACrmTextSize] = "untouched";
        EXPECT_EQ(HACrmGetRuleId(out, c.rule, c.host), c.result) << c.rule;
        EXPECT_STREQ(out, c.id);
    }
}

TEST_F(HaCrm, ConstraintsAddedAndRemovedUnderTheLock) {
    Answer(kHACrmCibadmin, {Rc("-Ql *", 0)});
    // The arguments read as add (1), node type, rule. Adding rule 2 for the remote creates a
    // -INFINITY location of DUMMY_START on nodeB, then queries for it.
    EXPECT_EQ(HACrmSetConstraint(1, HA_NODE_REMOTE, 2), 0);
    const std::string xml =
        "<configuration ><constraints ><rsc_location id=\"RULE_SERV_FAIL\" node=\"nodeB\" rsc=\"DUMMY_START\" "
        "score=\"-INFINITY\"/></constraints></configuration>";
    EXPECT_EQ(Calls(kHACrmCibadmin),
              (std::vector<Argv>{{"--create", "-X", xml}, {"-Ql", "--xpath", "//rsc_location[@id='RULE_SERV_FAIL']"}}));
    EXPECT_TRUE(SyslogContains("[HA-INFO] libcrm.cpp:"));
    EXPECT_TRUE(SyslogContains(": Add constraint RULE_SERV_FAIL on node nodeB"));
    // Removal needs no host name but for rule 5.
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\n");
    std::filesystem::remove(kHAConfCachePath);
    ForgetCalls();
    Answer(kHACrmCibadmin, {});
    EXPECT_EQ(HACrmSetConstraint(0, HA_NODE_REMOTE, 3), 0);
    EXPECT_EQ(Calls(kHACrmCibadmin), (std::vector<Argv>{{"--delete", "--xpath", "//rsc_location[@id='RULE_MEMSIZE']"},
                                                         {"-Ql", "--xpath", "//rsc_location[@id='RULE_MEMSIZE']"}}));
    ForgetCalls();
    EXPECT_EQ(HACrmSetConstraint(0, HA_NODE_REMOTE, 5), -1);
    // Adding any rule needs the host for its node attribute, so this fails too, before any tool
    // runs.
    EXPECT_EQ(HACrmSetConstraint(1, HA_NODE_REMOTE, 0), -1);
    EXPECT_TRUE(SyslogContains(": Failed to get host name of node type 2"));
    EXPECT_TRUE(Calls(kHACrmCibadmin).empty());
    // All seven removals, each with its own lock.
    EXPECT_EQ(HACrmRemoveConstraints(HA_NODE_REMOTE), 0);
    // Twelve calls: the six rules that need no host, each deleted and then checked.
    EXPECT_EQ(Calls(kHACrmCibadmin).size(), 12u) << "six rules without a host name, each removed and checked";
    EXPECT_TRUE(SyslogContains(": crm remove constraint: 2"));
}

TEST_F(HaCrm, ConstraintQueryWaitsForARemoteWithoutStatus) {
    // The peer is not configured: it has no status while nodeA is online.
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\nhost1=\"\"\n");
    std::filesystem::remove(kHAConfCachePath);
    ASSERT_EQ(HAGetClusterState(), HA_CLUSTER_ONE_WITHOUT_STATUS);
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    // The remote query answers 0 at once: no cibadmin call and no host lookup.
    EXPECT_EQ(HACrmIsConstraintSet(HA_NODE_REMOTE, 0), 0);
    EXPECT_TRUE(Calls(kHACrmCibadmin).empty());
    EXPECT_FALSE(SyslogContains("Failed to get host name")) << "answered before asking for the host";
    EXPECT_EQ(HACrmIsConstraintSet(HA_NODE_LOCAL, 0), 1) << "only the remote waits";
    // Rule 9 is out of range, so the query is 0 even for the local node.
    EXPECT_EQ(HACrmIsConstraintSet(HA_NODE_LOCAL, 9), 0);
}

TEST_F(HaCrm, CleanStateRunsEveryStepEvenOneThatNeverHolds) {
    // Every constraint and target role gone at once; DRBD never managed.
    Answer(kHACrmCibadmin, {Rc("*is-managed*", 0)});
    EXPECT_EQ(HACrmCleanState(), 0);
    const std::vector<Argv> shell{{"configure", "delete", "cli-standby-DUMMY_START"},
                                  {"configure", "delete", "cli-prefer-DUMMY_START"}};
    EXPECT_EQ(Calls(kHACrmShell), shell);
    std::vector<Argv> resource;
    for (const char* r : {"INFO_SET", "CONF_SYNC", "CHECKPOINT_LAST", "DRBD"}) {
        resource.push_back({"--resource", r, "--delete-parameter", "target-role", "--meta"});
    }
    // The DRBD is-managed deletion never holds: five runs with four 3 s pauses, 12 s in all.
    for (int i = 0; i < 5; ++i) resource.push_back({"--resource", "DRBD", "--delete-parameter", "is-managed", "--meta"});
    EXPECT_EQ(Calls(kHACrmResource), resource);
    EXPECT_EQ(PausedSeconds(), 12);
    EXPECT_TRUE(SyslogContains(": check DRBD timeout"));
}

TEST_F(HaCrm, ALockHeldElsewhereIsWaitedForThenDoneWithout) {
    // flock: another open file of the same process conflicts as another process would.
    FILE* held = nullptr;
    // Takes the operation lock through a second open file, which blocks the library's own
    // attempts.
    ASSERT_EQ(HAResourceLock(&held, kHACrmOperationLock, 0), 0);
    sim::clock::Start();
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    EXPECT_EQ(HACrmUnmanageIP(), 0);
    // Ten one-second waits for the lock, then the change runs without it.
    EXPECT_EQ(Sleeps(), std::vector<int64_t>(10, 1));
    EXPECT_TRUE(SyslogContains(": Failed to lock file for operating IP"));
    EXPECT_EQ(Calls(kHACrmResource), std::vector<Argv>{kUnmanageIP}) << "it went on without the lock";
    ClearCapturedSyslog();
    // Clean state and setting a constraint also log the lock failure and still return 0.
    EXPECT_EQ(HACrmCleanState(), 0);
    EXPECT_TRUE(SyslogContains(": Failed to lock for clean state"));
    EXPECT_EQ(HACrmSetConstraint(0, HA_NODE_LOCAL, 0), 0);
    EXPECT_TRUE(SyslogContains(": Failed to lock for setting constraint"));
    HAResourceUnlock(&held);
}

TEST_F(HaCrm, RefusedNamesRunNothing) {
    // Every name is refused before any tool runs. The is-managed query reports 1 and the other
    // queries report 0, as when nothing matches.
    const char* hostile[] = {"a'b", "a\"b", "a<b", "a b", "a;b", "a\nb", "a/b", "..", ".", "-F", ""};
    Answer(kHACrmCibadmin, {Rc("*", 0)});
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HACrmIsManaged(name), 1);
        EXPECT_EQ(HACrmHasTargetRole(name), 0);
        EXPECT_EQ(HACrmHasConstraint(name), 0);
        EXPECT_EQ(HACrmLocateResource(nullptr, name), 0);
        EXPECT_FALSE(ha::IsPlainHostName(name));
    }
    // Host names may have at most 63 characters: 64 is refused and 63 accepted. Letters, digits,
    // '-', '.' and '_' are allowed. An id of 64 characters is still plain.
    const std::string tooLong(64, 'a');
    EXPECT_FALSE(ha::IsPlainHostName(tooLong));
    EXPECT_TRUE(ha::IsPlainHostName(tooLong.substr(1)));
    EXPECT_TRUE(ha::IsPlainHostName("node-1.pair_x"));
    EXPECT_TRUE(ha::IsPlainId(tooLong));
    // An id that does not fit a query is never sent cut.
    EXPECT_EQ(HACrmIsManaged(std::string(1000, 'a').c_str()), 1);
    for (const char* tool : zelm::test::kCrmTools) EXPECT_TRUE(Calls(tool).empty()) << tool;
    EXPECT_TRUE(SyslogContains("[HA-ERROR] libcrm.cpp:"));
    EXPECT_TRUE(SyslogContains(": Refused the id: not a plain id"));
}

}  // namespace

namespace {

TEST_F(HaCrm, RefusedHostNamesRunNothingAndNameNoFile) {
    std::filesystem::create_directories("/var/lib/ha");
    // The second name is a backslash followed by a quote. The 64-character name is one over the
    // host-name limit.
    const std::string hostile[] = {"a'b", "a\\\"b", "a<b", "a b", "a;b", "../x", "..", "a/b", std::string(64, 'n')};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        // Each pass writes a configuration whose peer host is the hostile name, and removes the
        // cache so it is reread.
        WriteTextFile(kHAConfPath, "host0=\"nodeA\"\nhost1=\"" + name + "\"\ndrbd_ip1=\"169.254.1.2\"\n");
        std::filesystem::remove(kHAConfCachePath);
        ForgetCalls();
        Answer(kHACrmCibadmin, {Rc("*", 0)});
        // Standby and the host-based operations refuse the name. Online still returns 1 without
        // running a shell command.
        EXPECT_EQ(HACrmStandby(HA_NODE_REMOTE), 0);
        EXPECT_EQ(HACrmSetConstraint(1, HA_NODE_REMOTE, 0), -1);
        EXPECT_EQ(HACrmSetConstraint(0, HA_NODE_REMOTE, 5), -1);
        EXPECT_EQ(HACrmIsConstraintSet(HA_NODE_HOST1, 1), 0);
        EXPECT_EQ(HACrmHasRuleConstraint(HA_NODE_HOST1), 0);
        EXPECT_EQ(HACrmHasFailedOp(HA_NODE_REMOTE), 0);
        EXPECT_EQ(HACrmIsNodeExist(HA_NODE_REMOTE), 0);
        EXPECT_EQ(HACrmNodeOnline(HA_NODE_REMOTE), 1);
        for (const char* tool : zelm::test::kCrmTools) EXPECT_TRUE(Calls(tool).empty()) << tool;
        // Unbinding refuses the name. Any cibadmin calls it makes, such as the hostless rule
        // removals, must not carry the name's first two characters.
        EXPECT_EQ(HAUnbindRemote("x"), -1);
        EXPECT_TRUE(Calls(kHACrmNode).empty());
        EXPECT_TRUE(Calls(kHACrmShell).empty());
        for (const auto& call : Calls(kHACrmCibadmin)) {
            for (const auto& arg : call) EXPECT_EQ(arg.find(name.substr(0, 2)), std::string::npos) << arg;
        }
        EXPECT_TRUE(SyslogContains(": Refused the host name of node type 2: not a plain host name"));
    }
    // No file under /var/lib/ha is named after a refused host, and "../x" never creates
    // /var/lib/x.
    EXPECT_TRUE(zelm::test::NamesIn("/var/lib/ha").empty());
    EXPECT_FALSE(std::filesystem::exists("/var/lib/x"));
}

}  // namespace
