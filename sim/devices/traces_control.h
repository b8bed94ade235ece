// Reading back what the simulated kernel wrote down (traces.h), for tests
// and measurement scripts: the calls of system call 405, and the timed
// writes to the progress file while the trace is on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/traces.h"

namespace sim::traces {

struct Sys405Call {
    std::string program;
    long argument = 0;
    int error = 0;  // 0: served
    bool operator==(const Sys405Call&) const = default;
};

inline std::vector<Sys405Call> Sys405Calls() {
    std::vector<Sys405Call> calls;
    std::ifstream in(SIM_SYS405_TRACE);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Sys405Call call;
        if (fields >> call.program >> call.argument >> call.error) calls.push_back(call);
    }
    return calls;
}

inline void ForgetSys405Calls() {
    std::remove(SIM_SYS405_TRACE);
}

struct ProgressWrite {
    int64_t ns = 0;    // monotonic clock
    std::string text;  // as written, blanks included
};

// Starts the trace afresh; false when it cannot.
inline bool StartProgressTrace() {
    std::ofstream out(SIM_PROGRESS_TRACE, std::ios::trunc);
    return static_cast<bool>(out);
}

inline void StopProgressTrace() {
    std::remove(SIM_PROGRESS_TRACE);
}

inline std::vector<ProgressWrite> ProgressWrites() {
    std::vector<ProgressWrite> writes;
    std::ifstream in(SIM_PROGRESS_TRACE);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        writes.push_back({std::stoll(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return writes;
}

// The texts without their trailing blanks ("A:10:", "P:0:", ...).
inline std::vector<std::string> ProgressTexts() {
    std::vector<std::string> texts;
    for (const ProgressWrite& w : ProgressWrites()) texts.push_back(w.text.substr(0, w.text.find_last_not_of(' ') + 1));
    return texts;
}

}  // namespace sim::traces
