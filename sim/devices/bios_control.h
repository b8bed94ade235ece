// The simulated BIOS device "/dev/zelmbios" (bios.c), for tests: install
// it, set its hardware clock, make its driver switch schedules on, and read
// back every request programs made of it.
//
// Files under /run/sim/bios:
//   device     what open descriptors of the node point at; its presence is
//              the driver being loaded
//   requests   one line per request, in order:
//                  PROGRAM REQUEST ERRNO BYTES
//              PROGRAM as the kernel keeps it (at most 15 characters),
//              REQUEST in hex, ERRNO 0 when the request was served, BYTES
//              the argument as the caller passed it, in hex (none for an
//              unknown request)
//   clock      "S M H [B3 B4 B5 B6]": the hardware clock's seven bytes in
//              decimal; without it the clock reads the sandbox's UTC time
//   switch-on  present: the driver switches every schedule it receives on
//
// Fault rules on the device use the control file of control.h with DEVICE
// "bios" and OPERATION open, sched, event or clock.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/bios.h"

namespace sim::bios {

struct Request {
    std::string program;
    unsigned long request = 0;
    int error = 0;
    std::vector<uint8_t> bytes;
};

// Makes the node and loads the driver, with no clock, no switch and no
// requests recorded. False when something could not be made.
inline bool Install() {
    std::error_code ec;
    std::filesystem::create_directories(SIM_BIOS_DIR, ec);
    for (const char* path : {SIM_BIOS_REQUESTS, SIM_BIOS_CLOCK, SIM_BIOS_SWITCH_ON, SIM_BIOS_NODE}) {
        std::filesystem::remove(path, ec);
    }
    std::ofstream(SIM_BIOS_DEVICE, std::ios::app);
    return !ec && mknod(SIM_BIOS_NODE, S_IFCHR | 0600, makedev(SIM_BIOS_MAJOR, 0)) == 0 &&
           access(SIM_BIOS_DEVICE, F_OK) == 0;
}

// The node goes: opening "/dev/zelmbios" fails with ENOENT.
inline void RemoveNode() {
    std::remove(SIM_BIOS_NODE);
}

// The hardware clock's bytes: seconds, minutes, hours (any values, out of
// range ones too) and up to four more.
inline void SetClock(const std::vector<int>& bytes) {
    std::ofstream out(SIM_BIOS_CLOCK, std::ios::trunc);
    for (int b : bytes) out << b << ' ';
    out << '\n';
}

inline void SwitchSchedulesOn(bool on) {
    if (on) {
        std::ofstream(SIM_BIOS_SWITCH_ON, std::ios::trunc);
    } else {
        std::remove(SIM_BIOS_SWITCH_ON);
    }
}

inline std::vector<Request> Requests() {
    std::vector<Request> requests;
    std::ifstream in(SIM_BIOS_REQUESTS);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Request r;
        std::string hex;
        fields >> r.program >> std::hex >> r.request >> std::dec >> r.error >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            r.bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        requests.push_back(std::move(r));
    }
    return requests;
}

// The requests of one kind (SIM_BIOS_POWER_SCHED, ...), in order.
inline std::vector<Request> Requests(unsigned long request) {
    std::vector<Request> matching;
    for (auto& r : Requests()) {
        if (r.request == request) matching.push_back(std::move(r));
    }
    return matching;
}

inline void ClearRequests() {
    std::remove(SIM_BIOS_REQUESTS);
}

}  // namespace sim::bios
