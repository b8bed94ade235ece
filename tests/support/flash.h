// Helpers for tests that work on the simulated flash (sim/appliance/flash.h,
// sim/devices). Test binaries that include this link sim_appliance.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "sim/appliance/flash.h"
#include "sim/devices/control.h"

namespace zelm::test {

// A fresh flash and no fault rules left from an earlier test.
inline void BuildTestFlash(const sim::FlashSpec& spec) {
    sim::faults::ClearFaults();
    ASSERT_EQ(sim::BuildFlash(spec), "");
}

struct CommandResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string output;  // standard output and error
};

// Runs a shell command line (fixed text of the test) and collects its output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) result.output.append(buf, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace zelm::test
