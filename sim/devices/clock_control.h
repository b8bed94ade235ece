// The virtual clock of the simulated appliance, for tests.
//
// The clock is on while the control file /run/sim/clock exists. It holds
// up to two lines, "KEY NANOSECONDS" ('#' and unknown keys are ignored, a
// missing key counts as 0):
//
//     shift   NS    added to the wall clock only (CLOCK_REALTIME, its
//                   coarse form, CLOCK_TAI, time, gettimeofday): the moment
//                   the test chose minus the host's time when it chose it
//     paused  NS    every pause taken so far: added to the wall clock and to
//                   the monotonic and boot-time clocks
//
// While it is on, sleep, usleep, nanosleep and clock_nanosleep (relative,
// or absolute on the virtual clock) add their length to "paused" and return
// 0 at once; each pause is appended to /run/sim/clock.pauses as
//
//     PROGRAM PID CALL NANOSECONDS
//
// (PROGRAM as the kernel keeps it, at most 15 characters). Every process of
// the sandbox shares the offset (programs started with a cleared environment
// too); time keeps flowing at the host's pace between pauses. Removing the
// file turns the clock off: the host's time comes back.
//
// A test may have files replaced at virtual moments: each line
// "NS SOURCE TARGET" of /run/sim/clock.schedule renames SOURCE over TARGET
// in the pause that brings "paused" to NS or beyond (ReplaceFileAfter).
//
// The file is changed in place under an exclusive flock, as the preload
// library does, so a pause taken meanwhile is never lost.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/clock.h"

namespace sim::clock {

struct Pause {
    std::string program;
    int pid = 0;
    std::string call;  // "sleep", "usleep", "nanosleep", "clock_nanosleep"
    int64_t ns = 0;
};

namespace detail {

inline int64_t HostWallNs() {
    timespec ts{};
    // The raw system call: this process's own clock_gettime is the virtual one.
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Rewrites the control file under its lock; `change` edits shift and paused.
template <typename Change>
bool Update(Change change) {
    const int fd = open(SIM_CLOCK, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    flock(fd, LOCK_EX);
    char text[SIM_CLOCK_TEXT_MAX] = {};
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    long long shift = 0, paused = 0;
    std::istringstream in(std::string(text, n > 0 ? static_cast<size_t>(n) : 0));
    for (std::string key; in >> key;) {
        long long value = 0;
        in >> value;
        if (key == "shift") shift = value;
        if (key == "paused") paused = value;
    }
    change(shift, paused);
    const std::string out = "shift " + std::to_string(shift) + "\npaused " + std::to_string(paused) + "\n";
    const bool ok = pwrite(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()) &&
                    ftruncate(fd, static_cast<off_t>(out.size())) == 0;
    close(fd);
    return ok;
}

}  // namespace detail

// Turns the virtual clock on (keeping an offset already there) and forgets
// the pauses recorded and the replacements scheduled so far.
inline bool Start() {
    std::remove(SIM_CLOCK_PAUSES);
    std::remove(SIM_CLOCK_SCHEDULE);
    return detail::Update([](long long&, long long&) {});
}

// Turns it off: the host's time again.
inline void Stop() {
    std::remove(SIM_CLOCK);
}

// Sets the wall clock of the whole sandbox to `moment` (seconds since the
// epoch) from now on; the clock is turned on when it was off.
inline bool SetWallClock(time_t moment) {
    return detail::Update([moment](long long& shift, long long& paused) {
        shift = static_cast<long long>(moment) * 1000000000 - detail::HostWallNs() - paused;
    });
}

// Once the sandbox's programs have paused `ns` more from now, `source` is
// renamed over `target` (paths without blanks or line breaks).
inline bool ReplaceFileAfter(int64_t ns, const std::string& source, const std::string& target) {
    long long now = 0;
    if (!detail::Update([&now](long long&, long long& paused) { now = paused; })) return false;
    std::ofstream out(SIM_CLOCK_SCHEDULE, std::ios::app);
    out << now + ns << ' ' << source << ' ' << target << '\n';
    return static_cast<bool>(out.flush());
}

// Every pause taken since Start, in order; of process `pid` only when given.
inline std::vector<Pause> Pauses(int pid = 0) {
    std::vector<Pause> pauses;
    std::ifstream in(SIM_CLOCK_PAUSES);
    for (Pause p; in >> p.program >> p.pid >> p.call >> p.ns;) {
        if (pid == 0 || p.pid == pid) pauses.push_back(p);
    }
    return pauses;
}

// The lengths alone, in milliseconds, for compact expectations.
inline std::vector<int64_t> PauseMilliseconds(int pid = 0) {
    std::vector<int64_t> ms;
    for (const auto& p : Pauses(pid)) ms.push_back(p.ns / 1000000);
    return ms;
}

}  // namespace sim::clock
