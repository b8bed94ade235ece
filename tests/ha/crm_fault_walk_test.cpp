// Every tool call of each cluster operation, failed in turn: the tool exits
// 1, cannot be started, or is killed. Whatever fails, the operation gives the
// result its rules give, the cluster-operation lock is free again, and no
// child or descriptor is left behind. One test per operation and fault, so
// the walk runs in parallel.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crm_fixture.h"
#include "ha/crm.h"
#include "ha/ha.h"
#include "sim/devices/control.h"

namespace {

using zelm::test::HaCrmTest;
using zelm::test::Rc;
using zelm::test::Runs;
using zelm::test::ScriptedAnswer;
using zelm::test::SetNodeStatus;

// The three ways one tool call fails: exit status 1, exec failing with ENOENT, or the child killed
// by SIGKILL.
enum class Fault { kExit1, kMissing, kKilled };

struct Operation {
    const char* name;
    std::map<const char*, std::vector<ScriptedAnswer>> answers;  // of the clean run
    std::function<int()> run;
    int clean;                                                   // the clean run's result
    std::function<int(const char* tool, Fault)> failed;          // the result with one call failed
};

// Builds a failed rule that expects the same result whatever the tool and the fault.
const auto kSame = [](int result) { return [result](const char*, Fault) { return result; }; };

// Built once, in order; the instantiation's Range of 0 to 11 must match the 11 entries here.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"IsManaged", {{kHACrmCibadmin, {Rc("*", 0)}}}, [] { return HACrmIsManaged("IP"); }, 0, kSame(1)},
        {"Locate", {{kHACrmResource, {Runs("DRBD", {"nodeA"})}}}, [] { return HACrmLocateResource("nodeA", "DRBD"); },
         1, kSame(0)},
        {"ListNodes", {}, [] {
             // Seeded with a name to show whether a failed listing cleared the set. If it did, -2
             // is returned instead of the -1 expected.
             std::set<std::string> names{"before"};
             const int n = HACrmListNodes(&names);
             return n < 0 && names.count("before") == 0 ? -2 : n;
         },
         1, kSame(-1)},
        {"BumpAdminEpoch", {{kHACrmCibadmin, {Rc("*", 0)}}}, [] { return HACrmBumpAdminEpoch(); }, 0,
         [](const char*, Fault fault) { return fault == Fault::kExit1 ? 1 : fault == Fault::kMissing ? 255 : -1; }},
        {"SetConstraint", {{kHACrmCibadmin, {Rc("-Ql *", 0)}}}, [] { return HACrmSetConstraint(1, HA_NODE_REMOTE, 5); },
         0, kSame(0)},
        {"CleanState", {{kHACrmCibadmin, {Rc("*is-managed*", 1), Rc("*", 1)}}}, [] { return HACrmCleanState(); }, 0,
         kSame(0)},
        {"RestartIP", {{kHACrmCibadmin, {Rc("*", 0, "", 1, 1)}}}, [] { return HACrmRestartIP(); }, 0,
         [](const char* tool, Fault) { return tool == kHACrmIPaddr2 ? -1 : 0; }},
        {"Standby", {}, [] { return HACrmStandby(HA_NODE_REMOTE); }, 1, kSame(1)},
        {"WaitAllEnd",
         {{kHACrmResource, {Runs("DUMMY_END", {"nodeA"}), Runs("CONF_SYNC", {"nodeA"}), Runs("INFO_SET", {"nodeA"}),
                            Runs("CHECKPOINT_LAST", {"nodeA"}), Runs("DRBD", {"nodeA"})}}},
         [] { return HACrmWaitAllEnd(); }, 1, kSame(1)},
        {"NodeOnline", {}, [] { return HACrmNodeOnline(HA_NODE_REMOTE); }, 1, kSame(1)},
        {"Unbind", {}, [] { return HAUnbindRemote("x"); }, 0, kSame(0)},
    };
    return operations;
}

// Children of this process that ended and were never reaped.
int Zombies() {
    // Reads each /proc entry's stat. The state and parent pid are parsed after the last ')',
    // because the command name in parentheses may itself contain spaces or parentheses.
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // Entries that are not processes, and processes already gone, give no line and are
        // skipped.
        if (!std::getline(stat, text)) continue;
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() && state == 'Z') {
            ++zombies;
        }
    }
    return zombies;
}

int OpenDescriptors() {
    int count = 0;
    // The iterator's own open descriptor is counted in every call alike, so comparing two counts
    // is unaffected.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class HaCrmFaultWalk : public HaCrmTest, public ::testing::WithParamInterface<std::tuple<size_t, Fault>> {
protected:
    void SetUp() override {
        HaCrmTest::SetUp();
        // nodeB is offline for every walk, unlike the fixture's both-online status.
        SetNodeStatus("ONLINE", "OFFLINE");
    }
    void TearDown() override {
        // Fault rules are cleared before the fixture's tear-down, also when an assertion ended the
        // test early.
        sim::faults::ClearFaults();
        HaCrmTest::TearDown();
    }
    // The clean run's answers, with `extra` in front for `tool`.
    void Prepare(const Operation& op, const char* tool = nullptr, const ScriptedAnswer* extra = nullptr) {
        // Forgets earlier calls, so Calls reports only the next run.
        ForgetCalls();
        for (const char* each : zelm::test::kCrmTools) {
            std::vector<ScriptedAnswer> answers;
            // The extra answer is placed first, so it is matched before the clean run's answers.
            if (extra != nullptr && each == tool) answers.push_back(*extra);
            if (auto found = op.answers.find(each); found != op.answers.end()) {
                answers.insert(answers.end(), found->second.begin(), found->second.end());
            }
            Answer(each, answers);
        }
    }
};

TEST_P(HaCrmFaultWalk, EveryCallFailedInTurn) {
    const auto [index, fault] = GetParam();
    const Operation& op = Operations()[index];
    Prepare(op);
    // The system log's socket stays open once a line went out: not a leak.
    HALog(LOG_DEBUG, "fault walk of %s", op.name);
    // Taken after the log line, so the log socket is part of the baseline.
    const int fds = OpenDescriptors();
    ASSERT_EQ(op.run(), op.clean) << "clean run";
    std::map<const char*, size_t> counts;
    // Each tool's call count in the clean run sets how many calls of that tool are failed in turn.
    for (const char* tool : zelm::test::kCrmTools) counts[tool] = Calls(tool).size();
    for (const auto& [tool, calls] : counts) {
        for (unsigned nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(std::string(tool) + " call " + std::to_string(nth) + " of " + std::to_string(calls));
            // Fails only the nth matching call, and only once; other calls fall through to the
            // clean answers behind it.
            ScriptedAnswer failing = Rc("*", 1, "", nth, 1);
            if (fault == Fault::kKilled) failing.signal = SIGKILL;
            // A rule making exec of the tool's nth call fail with ENOENT.
            const auto missing = sim::faults::FileFault(tool, sim::faults::Op::kExec, nth, ENOENT);
            if (fault == Fault::kMissing) {
                // Clean answers only: this fault comes from the exec rule, not from a scripted
                // answer.
                Prepare(op);
                ASSERT_TRUE(sim::faults::SetFileFaults({missing}));
            } else {
                Prepare(op, tool, &failing);
            }
            EXPECT_EQ(op.run(), op.failed(tool, fault));
            if (fault == Fault::kMissing) {
                // Shows the exec rule was actually hit, not merely set.
                EXPECT_TRUE(sim::faults::FileRuleFired(0, missing));
            }
            // Cleared before the checks, so locking and counting run without faults.
            sim::faults::ClearFaults();
            FILE* lock = nullptr;
            // Taking the operation lock succeeds only if the failed run released it.
            EXPECT_EQ(HAResourceLock(&lock, kHACrmOperationLock, 0), 0) << "the lock is free";
            HAResourceUnlock(&lock);
            EXPECT_EQ(Zombies(), 0);
            // Compared with the count taken before the clean run, so any descriptor left open by a
            // failed run shows.
            EXPECT_EQ(OpenDescriptors(), fds);
        }
    }
}

// Test names are the operation and the fault, with the fault names in the enum's order.
std::string Name(const ::testing::TestParamInfo<std::tuple<size_t, Fault>>& info) {
    static const char* const kFaults[] = {"Exit1", "Missing", "Killed"};
    return std::string(Operations()[std::get<0>(info.param)].name) + "_" +
           kFaults[static_cast<int>(std::get<1>(info.param))];
}

// Each of the 11 operations crossed with the three faults gives one test each, run in parallel.
INSTANTIATE_TEST_SUITE_P(Operations, HaCrmFaultWalk,
                         ::testing::Combine(::testing::Range<size_t>(0, 11),
                                            ::testing::Values(Fault::kExit1, Fault::kMissing, Fault::kKilled)),
                         Name);

}  // namespace
