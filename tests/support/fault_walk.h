// Fault walks over the simulated devices: a clean run counts the calls each
// watched operation makes on each device (by one program, or by all), then
// every one of those calls is failed in turn, once or from then on, and the
// caller checks what each failure left behind.
//
//     const auto calls = zelm::test::CountWatchedCalls({{Op::kWrite, "dd"}}, 8, [&] { ASSERT_EQ(Run(), 0); });
//     zelm::test::FailEachCallInTurn(calls, persistent, EIO, [&] { Restore(); }, [&] { return Run(); },
//                                    [&](const sim::faults::Rule& rule, int result) { ...checks... });
#pragma once

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <utility>

#include <functional>
#include <string>
#include <vector>

#include "sim/devices/control.h"

namespace zelm::test {

// One kind of call to watch: an operation, made by `program` ("" for every program).
struct WatchedOp {
    sim::faults::Op op;
    std::string program;
    std::string name;  // for the trace of a failed step; the operation's rule name when empty
};

// The calls of one watched operation on one device in the clean run.
struct CountedCalls {
    WatchedOp watch;
    int device = 0;
    unsigned calls = 0;
};

// Runs `cleanRun` under rules that watch every operation on every device
// without ever failing a call (their NTH is never reached), and returns the devices each operation was
// called on (devices 0 .. devices - 1) with their call counts.
inline std::vector<CountedCalls> CountWatchedCalls(const std::vector<WatchedOp>& watches, int devices,
                                                   const std::function<void()>& cleanRun) {
    constexpr unsigned kNever = 1000000000;
    std::vector<sim::faults::Rule> rules;
    for (const auto& w : watches) rules.push_back({sim::faults::kEveryDevice, w.op, kNever, EIO, 1, w.program});
    EXPECT_TRUE(sim::faults::SetFaults(rules));
    cleanRun();
    std::vector<CountedCalls> counted;
    for (size_t i = 0; i < watches.size(); ++i) {
        for (int device = 0; device < devices; ++device) {
            const unsigned n = sim::faults::WatchedCalls(i, device);
            if (n > 0) counted.push_back({watches[i], device, n});
        }
    }
    sim::faults::ClearFaults();
    return counted;
}

// The name of a watched operation for a trace.
inline std::string WatchName(const WatchedOp& watch) {
    if (!watch.name.empty()) return watch.name;
    for (const auto& name : sim_fault_op_names) {
        if (name.op == static_cast<sim_fault_op>(watch.op)) return name.name;
    }
    return "?";
}

// For every counted call: `prepare()`, then `run()` with only that call
// failing with `error` (from then on when `persistent`), then, with the
// rules cleared, `check(rule, result of run)`. A run that never reaches the
// call fails the test: it would check a run without a fault. Stops at the
// first fatal failure.
inline void FailEachCallInTurn(const std::vector<CountedCalls>& counted, bool persistent, int error,
                               const std::function<void()>& prepare, const std::function<int()>& run,
                               const std::function<void(const sim::faults::Rule&, int)>& check) {
    for (const auto& c : counted) {
        for (unsigned nth = 1; nth <= c.calls; ++nth) {
            SCOPED_TRACE(WatchName(c.watch) + " on mtd" + std::to_string(c.device) + " call " + std::to_string(nth) +
                         " of " + std::to_string(c.calls) + (persistent ? " from then on" : " once"));
            prepare();
            if (testing::Test::HasFatalFailure()) return;
            const sim::faults::Rule rule{c.device, c.watch.op, nth, error,
                                         persistent ? sim::faults::kPersistent : 1, c.watch.program};
            if (!sim::faults::SetFaults({rule})) {
                ADD_FAILURE() << "cannot set the fault rule";
                return;
            }
            const int result = run();
            const bool fired = sim::faults::RuleFired(0, rule);
            sim::faults::ClearFaults();
            EXPECT_TRUE(fired) << "the run never reached the call this point fails";
            check(rule, result);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// File rules (sim/devices/control.h FileRule) watched in one clean run of
// `cleanRun`, in batches that the control file can hold: each rule that
// watched a call, with the count. Rules are given at an NTH never reached.
// `prepare` runs before each batch's rules are set, so what it does is not counted.
template <typename Prepare, typename Run>
std::vector<std::pair<sim::faults::FileRule, unsigned>> CountWatchedFileCalls(
    const std::vector<sim::faults::FileRule>& rules, Prepare prepare, Run cleanRun) {
    constexpr size_t kRulesPerRun = 60;  // within the control file's limit
    std::vector<std::pair<sim::faults::FileRule, unsigned>> counted;
    for (size_t first = 0; first < rules.size(); first += kRulesPerRun) {
        const std::vector<sim::faults::FileRule> batch(rules.begin() + first,
                                                       rules.begin() + std::min(rules.size(), first + kRulesPerRun));
        prepare();
        EXPECT_TRUE(sim::faults::SetFileFaults(batch));
        cleanRun();
        for (size_t i = 0; i < batch.size(); ++i) {
            if (const unsigned n = sim::faults::WatchedFileCalls(i); n > 0) counted.emplace_back(batch[i], n);
        }
        sim::faults::ClearFaults();
    }
    return counted;
}

// The name the kernel keeps for this process (what a rule's PROGRAM matches).
inline std::string ThisProcessName() {
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

}  // namespace zelm::test
