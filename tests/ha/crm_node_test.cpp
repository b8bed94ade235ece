// Cluster nodes on the virtual clock: the location and node-list readers,
// standby, online, the wait for the local resources, unbinding the peer and
// the resource state of a node.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "crm_fixture.h"
#include "ha/crm.h"
#include "ha/node.h"
#include "platform/errors.h"

namespace {

using zelm::test::Argv;
using zelm::test::ClearCapturedSyslog;
using zelm::test::HaCrmTest;
using zelm::test::PausedSeconds;
using zelm::test::Rc;
using zelm::test::Runs;
using zelm::test::SetMachine;
using zelm::test::SetNodeStatus;
using zelm::test::Sleeps;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

using HaCrmNode = HaCrmTest;

// Seeds the set with a name no case produces and removes it afterwards, so the result holds only
// what the reader added; every case, blank lines included, must make the reader return true. The
// buffer is opened in mode "r", so the const_cast buffer is only read.
std::set<std::string> ReadWith(bool (*reader)(FILE*, std::set<std::string>&), const std::string& text) {
    std::set<std::string> names{"kept"};
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_TRUE(reader(in, names));
    std::fclose(in);
    names.erase("kept");
    return names;
}

// The cases show the rule: the name starts one character after the colon and stops at a blank, a
// quote or a carriage return. So "x:ab" yields "b" and "a:b" yields the empty name, while a colon
// as the last character yields nothing. Repeated names collapse in the set.
TEST(HaCrmReaders, LocationLines) {
    struct Case {
        const char* output;
        std::set<std::string> names;
    } cases[] = {
        {"resource DRBD is running on: nodeA\n", {"nodeA"}},
        {"resource DRBD is running on: nodeA Master\nresource DRBD is running on: nodeA\n", {"nodeA"}},
        {"no colon here\n\n   \n", {}},
        {"resource DRBD is running on:\n", {}},  // ":" last: names nothing
        {"x:ab\ny: nodeB\r\n\"z: nodeC\"\n", {"b", "nodeB", "nodeC"}},
        {"a:b\n", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadWith(ha::ReadResourceLocations, c.output), c.names) << c.output;
}

// A line counts only when it splits on single blanks into exactly three fields and the third is
// "member". A double blank makes an empty fourth field, and two- or four-field lines are dropped.
// A "lost" line adds nothing, and a repeated member is kept once.
TEST(HaCrmReaders, NodeListLines) {
    struct Case {
        const char* output;
        std::set<std::string> names;
    } cases[] = {
        {"1 nodeA member\n2 nodeB member\n", {"nodeA", "nodeB"}},
        {"1  nodeA member\n", {}},  // two blanks: four fields
        {"2 nodeB lost\n1 nodeA member\n1 nodeA member\n", {"nodeA"}},
        {"1 nodeA\n1 nodeA member extra\n\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadWith(ha::ReadNodeList, c.output), c.names) << c.output;
}

TEST_F(HaCrmNode, LocateAndListThroughTheTools) {
    // DRBD is located on both nodes, CONF_SYNC's locate exits 1, and INFO_SET's exits 234 with
    // output, so the three exit paths are covered in one setup.
    Answer(kHACrmResource, {Runs("DRBD", {"nodeA", "nodeB"}), Rc("--resource CONF_SYNC *", 1, "x: nodeA\n"),
                            Rc("--resource INFO_SET *", 234, "x: nodeA\n")});
    EXPECT_EQ(HACrmLocateResource("nodeB", "DRBD"), 1);
    // Node names are compared exactly: "nodeb" does not match "nodeB".
    EXPECT_EQ(HACrmLocateResource("nodeb", "DRBD"), 0);
    EXPECT_EQ(HACrmIsResourceRunning("DRBD"), 1);
    EXPECT_EQ(HACrmIsResourceRunning("IP"), 0);
    EXPECT_FALSE(SyslogContains("Failed to get resource location")) << "234 is an answer";
    EXPECT_EQ(HACrmLocateResource("nodeA", "INFO_SET"), 1) << "234 with names: the names decide";
    EXPECT_EQ(HACrmLocateResource("nodeA", "CONF_SYNC"), 0);
    EXPECT_TRUE(SyslogContains(": Failed to get resource location of CONF_SYNC"));
    EXPECT_EQ(Calls(kHACrmResource)[0], (Argv{"--resource", "DRBD", "--locate"}));
    // Clears the error first, so the ERR_BAD_PARAMETER check below proves the null resource set
    // it.
    KWORCErrSet(0, nullptr, 0);
    EXPECT_EQ(HACrmLocateResource("nodeA", nullptr), 0);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // With the cluster stack stopped, the running check answers 0 before the resource tool is
    // started.
    stack_.StopPacemaker();
    ForgetCalls();
    EXPECT_EQ(HACrmIsResourceRunning("DRBD"), 0);
    EXPECT_TRUE(Calls(kHACrmResource).empty()) << "no cluster stack, no question";

    std::set<std::string> names{"old"};
    // Per the answer's last two arguments, the listing applies to the first call only. Two of the
    // three lines are members, so the count is 2.
    Answer(kHACrmNode, {Rc("--list", 0, "1 nodeA member\n2 nodeB lost\n3 nodeC member\n", 1, 1)});
    EXPECT_EQ(HACrmListNodes(&names), 2);
    // "old" is gone, so a successful listing replaces the caller's set rather than adding to it.
    EXPECT_EQ(names, (std::set<std::string>{"nodeA", "nodeC"}));
    Answer(kHACrmNode, {Rc("--list", 1, "1 nodeB member\n")});
    EXPECT_EQ(HACrmListNodes(&names), -1);
    EXPECT_EQ(names, (std::set<std::string>{"nodeA", "nodeC"})) << "a failed listing keeps the caller's set";
    // A null set is refused with -1 instead of being written.
    EXPECT_EQ(HACrmListNodes(nullptr), -1);
}

TEST_F(HaCrmNode, StandbyVacatedAtOnceOrNever) {
    // With the default answers, standby succeeds on the first check without a pause, after
    // querying five resources.
    EXPECT_EQ(HACrmStandby(HA_NODE_REMOTE), 1);
    EXPECT_EQ(Calls(kHACrmShell), (std::vector<Argv>{{"node", "standby", "nodeB"}}));
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(Calls(kHACrmResource).size(), 5u) << "all five asked";
    // A found fail-count query (exit 0) makes standby report 0, even though the standby command
    // itself succeeds.
    Answer(kHACrmCibadmin, {Rc("*fail-count*", 0)});
    EXPECT_EQ(HACrmStandby(HA_NODE_REMOTE), 0) << "the local node has failed operations";
    EXPECT_TRUE(SyslogContains(": Local has failed CRM operation"));

    ForgetCalls();
    // The standby-failed marker below is written in this directory, so it must exist.
    std::filesystem::create_directories("/var/lib/ha");
    // Empties the fail-count answer, so only DUMMY_START staying on nodeB can make this standby
    // fail.
    Answer(kHACrmCibadmin, {});
    Answer(kHACrmResource, {Runs("DUMMY_START", {"nodeB"})});
    EXPECT_EQ(HACrmStandby(HA_NODE_REMOTE), 0);
    const auto shell = Calls(kHACrmShell);
    // 602 standby runs with 601 seconds of pauses between them, then one forced clearstate of the
    // peer as the 603rd call.
    ASSERT_EQ(shell.size(), 603u);
    EXPECT_EQ(std::count(shell.begin(), shell.end(), Argv{"node", "standby", "nodeB"}), 602);
    EXPECT_EQ(shell.back(), (Argv{"-F", "node", "clearstate", "nodeB"}));
    EXPECT_EQ(PausedSeconds(), 601);
    EXPECT_TRUE(std::filesystem::exists("/var/lib/ha/ha_standby_failed-nodeB"));
    EXPECT_TRUE(SyslogContains(": crm standby timeout (host: nodeB)"));
}

TEST_F(HaCrmNode, OnlineByStatus) {
    // Both an empty status word and "ONLINE" count as online, with no shell command run.
    for (const char* words : {"", "ONLINE"}) {  // unknown, online
        SetNodeStatus("ONLINE", words);
        ClearCapturedSyslog();
        EXPECT_EQ(HACrmNodeOnline(HA_NODE_REMOTE), 1);
        EXPECT_TRUE(Calls(kHACrmShell).empty()) << words;
        EXPECT_TRUE(SyslogContains(": Remote node is online"));
    }
    // Offline for good: clear state, six "online" runs, nine pauses of 10 s.
    SetNodeStatus("ONLINE", "OFFLINE");
    // Even after the online attempts time out, the call still returns 1.
    EXPECT_EQ(HACrmNodeOnline(HA_NODE_REMOTE), 1);
    const auto shell = Calls(kHACrmShell);
    ASSERT_EQ(shell.size(), 6u);
    EXPECT_EQ(shell[0], (Argv{"-F", "node", "clearstate", "nodeB"}));
    EXPECT_EQ(shell[5], (Argv{"node", "online", "nodeB"}));
    // Six shell calls in all: one clearstate, then "online" runs, with 40 seconds of pauses
    // between them.
    EXPECT_EQ(PausedSeconds(), 40);
    EXPECT_TRUE(SyslogContains(": node online timeout: 6"));
    // Offline, then online after the first run: done at once.
    ForgetCalls();
    sim::clock::Start();
    // An empty answer file for the first scripted call, then a replacement shell tool that
    // rewrites the status file so both nodes read ONLINE.
    WriteTextFile("/run/sim/tools/crm.answer1.out", "");
    const std::string flip = "#!/bin/sh\nprintf 'nodeA:ONLINE\\nnodeB:ONLINE\\n' > /tmp/ha/ha_node_status\n";
    WriteTextFile(kHACrmShell, flip);
    // The script needs the execute bits, or the shell tool cannot run at all.
    std::filesystem::permissions(kHACrmShell, std::filesystem::perms(0755));
    EXPECT_EQ(HACrmNodeOnline(HA_NODE_REMOTE), 1);
    EXPECT_EQ(PausedSeconds(), 10) << "online, then checked again 10 s later";
}

TEST_F(HaCrmNode, WaitAllEndPaths) {
    // DUMMY_END runs here at once.
    Answer(kHACrmResource, {Runs("DUMMY_END", {"nodeA"})});
    EXPECT_EQ(HACrmWaitAllEnd(), 1);
    EXPECT_TRUE(Sleeps().empty());
    // DUMMY_END runs elsewhere, the four run here after one pause.
    Answer(kHACrmResource, {Runs("DUMMY_END", {"nodeB"}), Rc("--resource DRBD *", 234, "", 1, 1),
                            Runs("CONF_SYNC", {"nodeA"}), Runs("INFO_SET", {"nodeA"}),
                            Runs("CHECKPOINT_LAST", {"nodeA"}), Runs("DRBD", {"nodeA"})});
    EXPECT_EQ(HACrmWaitAllEnd(), 1);
    EXPECT_EQ(Sleeps(), std::vector<int64_t>{30});
    // A failed operation ends the wait.
    sim::clock::Start();
    Answer(kHACrmResource, {});
    // With no resource answers, nothing is running. The fail-count answer ends the wait with 0
    // after two 30 s pauses (60 s).
    Answer(kHACrmCibadmin, {Rc("*fail-count*", 0, "", 3)});
    EXPECT_EQ(HACrmWaitAllEnd(), 0);
    EXPECT_EQ(PausedSeconds(), 60);
    EXPECT_TRUE(SyslogContains(": Local has failed operation"));
}

TEST_F(HaCrmNode, WaitAllEndNever) {
    // Local node offline, so DUMMY_END never shows up locally.
    SetNodeStatus("OFFLINE", "ONLINE");
    EXPECT_EQ(HACrmWaitAllEnd(), 0);
    // 172 pauses of 30 s (5160 s) plus the 40 s of online attempts seen in OnlineByStatus, 5200 s
    // in all.
    EXPECT_EQ(PausedSeconds(), (161 + 11) * 30 + 40) << "86 minutes, then the online attempts";
    EXPECT_TRUE(SyslogContains(": Timed out on checking DUMMY_END"));
    EXPECT_TRUE(SyslogContains(": Timed out on checking all end, try to online again"));
    // The online attempts after the timeout target the local node, so clearstate names nodeA.
    EXPECT_EQ(Calls(kHACrmShell).front(), (Argv{"-F", "node", "clearstate", "nodeA"}));
}

TEST_F(HaCrmNode, UnbindTheRemote) {
    // Already offline and out of the list: one pass, two listings 30 s apart.
    SetNodeStatus("ONLINE", "OFFLINE");
    EXPECT_EQ(HAUnbindRemote("now"), 0);
    // The message has two blanks between "UNBIND" and the reason. The node is removed by a numeric
    // id with --force, then the list is read twice more.
    const std::vector<Argv> node{{"--node", "nodeB", "--mesg", "UNBIND  now"}, {"--list"}, {"-R", "33685161", "--force"},
                                 {"--list"}, {"--list"}};
    EXPECT_EQ(Calls(kHACrmNode), node);
    EXPECT_EQ(Calls(kHACrmShell), (std::vector<Argv>{{"-F", "node", "fence", "nodeB"},
                                                      {"-F", "node", "clearstate", "nodeB"},
                                                      {"node", "delete", "nodeB"}}));
    EXPECT_EQ(Calls(kHACrmObjctl), (std::vector<Argv>{{"-d", "runtime.totem.pg.mrp.srp.members.nodeB"}}));
    const auto cib = Calls(kHACrmCibadmin);
    ASSERT_GE(cib.size(), 2u);
    EXPECT_EQ(cib[0], (Argv{"--delete", "--obj_type", "nodes", "--crm_xml", "<node uname=\"nodeB\"/>"}));
    EXPECT_EQ(cib[1], (Argv{"--delete", "--obj_type", "status", "--crm_xml", "<node_state uname=\"nodeB\"/>"}));
    EXPECT_EQ(Sleeps(), std::vector<int64_t>{30});
    // Constraint removal is logged with node type 2, the remote.
    EXPECT_TRUE(SyslogContains(": crm remove constraint: 2"));
}

TEST_F(HaCrmNode, UnbindFromTheOtherHostAndWithoutARemote) {
    SetMachine("nodeB");
    SetNodeStatus("OFFLINE", "ONLINE");
    Answer(kHACrmNode, {Rc("--list", 0, "2 nodeB member\n")});
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    // The third node-tool call is the forced removal, after the message and the first listing.
    EXPECT_EQ(Calls(kHACrmNode)[2], (Argv{"-R", "16907945", "--force"})) << "nodeA's replication address";
    ForgetCalls();
    // An empty host1 leaves no remote. The cache file is removed so the new configuration is read.
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\nhost1=\"\"\n");
    std::filesystem::remove(kHAConfCachePath);
    SetMachine("nodeA");
    EXPECT_EQ(HAUnbindRemote("x"), -1);
    EXPECT_TRUE(Calls(kHACrmNode).empty());
    EXPECT_TRUE(Calls(kHACrmShell).empty());
    // Six of the rules need no host name; each is deleted and then queried, giving 6 × 2 = 12
    // calls.
    EXPECT_EQ(Calls(kHACrmCibadmin).size(), 12u) << "the six rules without a host name still removed";
    EXPECT_TRUE(SyslogContains(": No remote already"));
    // A 1100-character reason is refused with -1.
    EXPECT_EQ(HAUnbindRemote(std::string(1100, 'm').c_str()), -1);
}

TEST_F(HaCrmNode, UnbindGivesUpAfterTwelvePasses) {
    // nodeB stays online and listed throughout.
    Answer(kHACrmNode, {Rc("--list", 0, "1 nodeA member\n2 nodeB member\n")});
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    // 932 seconds in all: 301 waiting for offline, 301 waiting for lost, and 11 pauses of 30 s
    // between twelve passes.
    EXPECT_EQ(PausedSeconds(), 301 + 301 + 11 * 30);
    EXPECT_TRUE(SyslogContains(": Timed out on waiting remote offline: nodeB"));
    EXPECT_TRUE(SyslogContains(": Timed out on waiting remote lost: nodeB"));
    EXPECT_TRUE(SyslogContains(": Timed out on waiting remote info deleted: nodeB"));
    const auto objctl = Calls(kHACrmObjctl);
    ASSERT_EQ(objctl.size(), 12u);
    EXPECT_EQ(objctl.back(), (Argv{"-d", "runtime.totem.pg.mrp.srp.members.nodeB"}));
    size_t xml = 0;
    // Counts, as 0 or 1 per call, the five-argument cibadmin calls that delete the peer's nodes
    // entry.
    for (const auto& call : Calls(kHACrmCibadmin)) xml += call.size() == 5 && call[4] == "<node uname=\"nodeB\"/>";
    EXPECT_EQ(xml, 12u);
}

TEST_F(HaCrmNode, UnbindSeesTheRemoteLeaveTheListMidWait) {
    // Still online throughout; listed for the first 45 listings (45 s).
    Answer(kHACrmNode, {Rc("--list", 0, "1 nodeA member\n2 nodeB member\n", 1, 45)});
    // The peer never goes offline, but it drops from the list after 45 listings.
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    EXPECT_TRUE(SyslogContains(": Timed out on waiting remote offline: nodeB"));
    EXPECT_FALSE(SyslogContains(": Timed out on waiting remote lost"));
    // 301 s of the offline wait, 45 s until the peer leaves the list, then one 30 s pause.
    EXPECT_EQ(PausedSeconds(), 301 + 45 + 30);
}

TEST_F(HaCrmNode, UnbindSeesTheRemoteGoOffline45SecondsIntoTheWait) {
    WriteTextFile("/tmp/ha/status.offline", "nodeA:ONLINE\nnodeB:OFFLINE\n");
    // After 45 virtual seconds (45,000,000,000 ns) the status file is swapped for one with nodeB
    // offline.
    ASSERT_TRUE(sim::clock::ReplaceFileAfter(45'000'000'000, "/tmp/ha/status.offline", kHANodeStatusPath));
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    EXPECT_FALSE(SyslogContains(": Timed out on waiting remote offline"));
    // The offline wait ends at 45 s, well before its 301 s limit, and is followed by one 30 s
    // pause.
    EXPECT_EQ(PausedSeconds(), 45 + 30);
    EXPECT_EQ(zelm::test::SyslogMessagesMatching(".*waiting remote offline:nodeB:.*").size(), 2u) << "tests 0 and 30";
}

TEST_F(HaCrmNode, ResourceStateOfANode) {
    struct Case {
        const char* name;
        int node;
        std::vector<zelm::test::ScriptedAnswer> answers;
        const char* remoteWords;
        int state;
    } cases[] = {
        {"node type 3", 3, {}, "ONLINE", 0},
        {"offline", 2, {}, "OFFLINE", 0},
        {"all end", 2, {Runs("DUMMY_END", {"nodeB"})}, "ONLINE", 1},
        {"starting", 2, {Runs("DUMMY_START", {"nodeB"})}, "ONLINE", 4},
        {"services", 2,
         {Runs("CONF_SYNC", {"nodeB"}), Runs("INFO_SET", {"nodeB"}), Runs("CHECKPOINT_LAST", {"nodeB"}),
          Runs("DRBD", {"nodeB"})},
         "ONLINE", 2},
        {"three of four", 2, {Runs("CONF_SYNC", {"nodeB"}), Runs("INFO_SET", {"nodeB"}), Runs("DRBD", {"nodeB"})},
         "ONLINE", 3},
        {"local", 1, {Runs("DUMMY_END", {"nodeA"})}, "ONLINE", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetNodeStatus("ONLINE", c.remoteWords);
        // Each case replaces the answers, so names located in one case do not carry into the next.
        Answer(kHACrmResource, c.answers);
        EXPECT_EQ(HANodeGetResourceState(c.node), c.state);
    }
    EXPECT_EQ(HANodeGetLocalResourceState(), 1);
    // The safe-mode marker makes any known node report 5, whether it is online or not. Node type 3
    // still gives 0.
    WriteTextFile(kHASafeModeMarker, "");
    SetNodeStatus("ONLINE", "OFFLINE");
    EXPECT_EQ(HANodeGetResourceState(HA_NODE_REMOTE), 5) << "safe mode, offline or not";
    EXPECT_EQ(HANodeGetResourceState(3), 0);
    // Once the machine is made a non-HA node, even the local node reports 0.
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    EXPECT_EQ(HANodeGetResourceState(HA_NODE_LOCAL), 0);
}

}  // namespace
