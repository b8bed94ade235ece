// Fault injection for the simulated devices of sim/devices, for tests.
//
// The control file /run/sim/faults holds one rule per line ('#' starts a
// comment line):
//
//     DEVICE  OPERATION  NTH  ERRNO  [once | persistent | COUNT  [PROGRAM]]
//
//   DEVICE     "mtdN" or "/dev/mtdN" ("/dev/mtdNro" counts as mtdN), or "*"
//              for every MTD device (each with its own count); "bios" or
//              "/dev/zelmbios" for the BIOS device
//   OPERATION  open, read, write, erase (or MEMERASE), lock (MEMLOCK),
//              unlock (MEMUNLOCK), getinfo (MEMGETINFO), partsize
//              (MEMMODIFYPARTSIZE), fisentry (MEMMODIFYFISENTRY), or ioctl
//              (any request, counted besides its own operation); on the
//              BIOS device: open, sched (power-on schedule), event (hardware
//              event), clock (hardware clock) or ioctl; on the
//              eight-partition chip also getparts (MEMGETPARTITIONS), format
//              (MEMFORMATUNITS) and setparts (MEMSETPARTITIONS)
//   NTH        the first call that fails, counting from 1 the calls the rule
//              watches: that operation on that device (by that program); one
//              read(2) or write(2) is one call (the updater writes in 16 KiB
//              and verifies in 8 KiB chunks)
//   ERRNO      a name (EIO, EPERM, EINVAL, EROFS, ENOSPC, EBUSY, ...) or a number
//   once       only the NTH call fails (the default); persistent: every call
//              from the NTH on; COUNT: that many calls from the NTH on
//   PROGRAM    only calls made by the program of that name count and fail
//              (the name the kernel keeps: its first 15 characters), so that
//              the updater's own reads are told apart from those of dd
//
//     mtd1 write 3 EIO once           the 3rd write to /dev/mtd1 fails
//     mtd1 erase 2 EIO persistent     every erase of /dev/mtd1 from the 2nd on fails
//     mtd5 fisentry 1 EPERM           the first directory rewrite fails
//     mtd1 read 2 EIO once updater    the updater's 2nd read of /dev/mtd1 fails
//     bios sched 1 EIO                the first power-on schedule is refused
//
// Each rule keeps its own counts (one per device for "*"), so two rules on
// the same operation count the same calls. When several rules fail a call,
// the first in the file gives the errno.
// Every process of the sandbox reads the file (programs started with a
// cleared environment too) and shares the counts, which start again whenever
// the file is replaced or rewritten. A failing call changes nothing on the
// flash. Lines naming other devices are left to their own stand-ins; a line
// that cannot be read is reported once per process on stderr and ignored.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/devices/fault_counts.h"
#include "sim/devices/fault_names.h"
#include "sim/devices/mtd_store.h"

namespace sim::faults {

enum class Op {
    kOpen = SIM_OP_OPEN,
    kRead = SIM_OP_READ,
    kWrite = SIM_OP_WRITE,
    kErase = SIM_OP_ERASE,
    kLock = SIM_OP_LOCK,
    kUnlock = SIM_OP_UNLOCK,
    kGetInfo = SIM_OP_GETINFO,
    kPartSize = SIM_OP_PARTSIZE,
    kFisEntry = SIM_OP_FISENTRY,
    kIoctl = SIM_OP_IOCTL,
    kSched = SIM_OP_SCHED,
    kEvent = SIM_OP_EVENT,
    kClock = SIM_OP_CLOCK,
    kGetParts = SIM_OP_GETPARTS,
    kFormat = SIM_OP_FORMAT,
    kSetParts = SIM_OP_SETPARTS,
};

inline constexpr int kEveryDevice = -1;  // every MTD device
inline constexpr int kBiosDevice = SIM_FAULT_BIOS_DEVICE;
inline constexpr unsigned kPersistent = 0;

struct Rule {
    int device;  // N of /dev/mtdN, kEveryDevice or kBiosDevice
    Op op;
    unsigned nth;  // from 1
    int error;
    unsigned count = 1;   // calls that fail from the NTH on; kPersistent: all
    std::string program;  // "": calls of every program
};

inline Rule FailOnce(int device, Op op, unsigned nth, int error, std::string program = "") {
    return {device, op, nth, error, 1, std::move(program)};
}

inline Rule FailFrom(int device, Op op, unsigned nth, int error, std::string program = "") {
    return {device, op, nth, error, kPersistent, std::move(program)};
}

inline std::string FormatRule(const Rule& rule) {
    std::string line = rule.device == kEveryDevice  ? "*"
                       : rule.device == kBiosDevice ? "bios"
                                                    : "mtd" + std::to_string(rule.device);
    for (const auto& name : sim_fault_op_names) {
        if (name.op == static_cast<sim_fault_op>(rule.op)) line += std::string(" ") + name.name;
    }
    line += " " + std::to_string(rule.nth) + " ";
    std::string error = std::to_string(rule.error);
    for (const auto& name : sim_errno_names) {
        if (name.value == rule.error) error = name.name;
    }
    line += error + " ";
    line += rule.count == kPersistent ? "persistent" : rule.count == 1 ? "once" : std::to_string(rule.count);
    if (!rule.program.empty()) line += " " + rule.program;
    return line + "\n";
}

// Replaces the control file (atomically, so every count starts again).
inline bool SetFaults(const std::vector<Rule>& rules) {
    const std::string temp = std::string(SIM_FAULTS) + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& rule : rules) out << FormatRule(rule);
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), SIM_FAULTS) == 0;
}

inline void ClearFaults() {
    std::remove(SIM_FAULTS);
}

// The calls that rule number `rule` (its place in the list given to
// SetFaults) has watched on MTD device `device` (or kBiosDevice) since the
// list was set.
// With a rule whose NTH is never reached this counts the calls of a clean run.
inline unsigned WatchedCalls(size_t rule, int device) {
    struct stat control {};
    if (rule >= SIM_FAULT_MAX_RULES || device < 0 || device >= SIM_FAULT_DEVICES ||
        stat(SIM_FAULTS, &control) != 0) {
        return 0;
    }
    sim_fault_counts counts{};
    std::ifstream in(SIM_FAULT_COUNTS, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&counts), sizeof(counts))) return 0;
    // Counts kept for an earlier list are not this list's.
    if (counts.dev != static_cast<uint64_t>(control.st_dev) || counts.ino != static_cast<uint64_t>(control.st_ino) ||
        counts.size != static_cast<uint64_t>(control.st_size) || counts.mtime_sec != control.st_mtim.tv_sec ||
        counts.mtime_nsec != control.st_mtim.tv_nsec) {
        return 0;
    }
    return counts.calls[rule][device];
}

}  // namespace sim::faults
