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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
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

// The power-on schedules the driver took, decoded from the record's layout:
// count and enabled (little-endian 32-bit), then 100 entries of minute,
// hour and weekday mask.
struct ScheduleEntry {
    int minute = 0, hour = 0, weekdays = 0;
    bool operator==(const ScheduleEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ScheduleEntry& e) {
    return out << e.hour << ":" << e.minute << " weekdays 0x" << std::hex << e.weekdays << std::dec;
}

struct Schedule {
    int32_t count = 0, enabled = 0;
    std::vector<ScheduleEntry> entries;  // all 100
};

inline int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

inline std::vector<Schedule> Schedules() {
    std::vector<Schedule> schedules;
    for (const auto& r : Requests(SIM_BIOS_POWER_SCHED)) {
        if (r.error != 0 || r.bytes.size() != SIM_BIOS_POWER_SCHED_SIZE) continue;
        Schedule s{Int32At(r.bytes, 0), Int32At(r.bytes, 4), {}};
        for (size_t at = 8; at + 3 <= r.bytes.size(); at += 3) {
            s.entries.push_back({r.bytes[at], r.bytes[at + 1], r.bytes[at + 2]});
        }
        schedules.push_back(std::move(s));
    }
    return schedules;
}

// The hardware events the driver took: code, length, and the data up to its
// first NUL; `terminated` when the record's last byte is a NUL.
struct Event {
    int32_t code = 0, length = 0;
    std::string data;
    bool terminated = false;
};

inline std::vector<Event> Events() {
    std::vector<Event> events;
    for (const auto& r : Requests(SIM_BIOS_EVENT)) {
        if (r.error != 0 || r.bytes.size() != SIM_BIOS_EVENT_SIZE) continue;
        const auto data = r.bytes.begin() + 8;
        std::string text(data, std::find(data, r.bytes.end(), 0));
        events.push_back({Int32At(r.bytes, 0), Int32At(r.bytes, 4), std::move(text), r.bytes.back() == 0});
    }
    return events;
}

inline void ClearRequests() {
    std::remove(SIM_BIOS_REQUESTS);
}

}  // namespace sim::bios
