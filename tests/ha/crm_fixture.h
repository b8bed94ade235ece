// A pair whose cluster tools are scripted stand-ins, on the virtual clock:
// nodeA (this machine, host0) and nodeB, both cluster daemons alive.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ha/crm.h"
#include "ha/node.h"
#include "ha_fixture.h"
#include "sim/appliance/ha_node.h"
#include "sim/devices/clock_control.h"
#include "support/sim.h"

namespace zelm::test {

inline constexpr const char* kCrmTools[] = {kHACrmCibadmin, kHACrmShell, kHACrmResource,
                                            kHACrmNode,     kHACrmObjctl, kHACrmIPaddr2};

using Argv = std::vector<std::string>;

// The library's pauses (sleep) in this process since the clock started, in
// seconds; the test's own waits for the system log are not among them.
inline std::vector<int64_t> Sleeps() {
    std::vector<int64_t> seconds;
    for (const auto& pause : sim::clock::Pauses(getpid())) {
        if (pause.call == "sleep") seconds.push_back(pause.ns / 1000000000);
    }
    return seconds;
}

// Their sum: the virtual time the operation waited.
inline int64_t PausedSeconds() {
    int64_t total = 0;
    for (int64_t s : Sleeps()) total += s;
    return total;
}

// An answer by pattern: exit status and output, from the nth matching call, `times` calls.
inline ScriptedAnswer Rc(std::string pattern, int rc, std::string output = "", unsigned nth = 1,
                         unsigned times = ScriptedAnswer::kForGood) {
    return {std::move(pattern), rc, std::move(output), "", nth, times};
}

// A resource tool answer: `resource` runs on `nodes` ("" for nowhere: 234).
inline ScriptedAnswer Runs(const std::string& resource, const std::vector<std::string>& nodes) {
    ScriptedAnswer answer = Rc("--resource " + resource + " --locate", nodes.empty() ? 234 : 0);
    for (const auto& node : nodes) answer.output += "resource " + resource + " is running on: " + node + "\n";
    return answer;
}

// The node status file with the crm words of each host.
inline void SetNodeStatus(const std::string& nodeA, const std::string& nodeB) {
    WriteTextFile(kHANodeStatusPath, "nodeA:" + nodeA + "\nnodeB:" + nodeB + "\n");
}

class HaCrmTest : public HaPairTest {
protected:
    void SetUp() override {
        HaPairTest::SetUp();
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
        // Configuration queries find nothing, locations run nowhere, unless told.
        for (const char* tool : kCrmTools) InstallScriptedTool(tool, "", 0);
        InstallScriptedTool(kHACrmCibadmin, "", 1);
        InstallScriptedTool(kHACrmResource, "", 234);
        InstallScriptedTool(kHACrmNode, "1 nodeA member\n", 0);
        SetNodeStatus("ONLINE", "ONLINE");
        ASSERT_TRUE(sim::clock::Start());
        ClearCapturedSyslog();
    }
    void TearDown() override { sim::clock::Stop(); }

    static std::vector<Argv> Calls(const char* tool) {
        return ScriptedToolArgv(std::filesystem::path(tool).filename());
    }
    static void Answer(const char* tool, const std::vector<ScriptedAnswer>& answers) {
        SetScriptedAnswers(std::filesystem::path(tool).filename(), answers);
    }
    // Forgets every tool's calls, keeping the answers.
    static void ForgetCalls() {
        for (const char* tool : kCrmTools) {
            const std::string name = std::filesystem::path(tool).filename();
            std::filesystem::remove("/run/sim/tools/" + name + ".calls");
            std::filesystem::remove("/run/sim/tools/" + name + ".argv");
        }
    }

    ClusterStack stack_;
};

}  // namespace zelm::test
