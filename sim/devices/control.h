// Fault injection for the simulated devices of sim/devices, for tests.
//
// The control file /run/sim/faults holds one rule per line ('#' starts a
// comment line):
//
//     DEVICE  OPERATION  NTH  ERRNO  [once | persistent | COUNT  [PROGRAM]]
//
//   DEVICE     "mtdN" or "/dev/mtdN" ("/dev/mtdNro" counts as mtdN), or "*"
//              for every MTD device (each with its own count); "bios" or
//              "/dev/zelmbios" for the BIOS device; "sys405" for system
//              call 405 (operation "call"; sim/devices/sys405.c)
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
//     sys405 call 2 EPERM             the second call of system call 405 fails
//
// Regular files and program starts (sim/devices/files.c) take the same line
// with another DEVICE and six operations of their own:
//
//   DEVICE     an absolute path, or a prefix ending in "/" for every path
//              below it (the path as the program names it, made absolute with
//              "." and ".." taken as written, or as the kernel shows an open
//              descriptor; links are not resolved)
//   OPERATION  open, read, write, fsync, unlink, rename (either name), or
//              exec (a program's start; DEVICE also matches another name of
//              the same file, so "/bin/cp" watches "/usr/bin/cp"). One call of
//              copy_file_range, sendfile or splice is a read of its source and
//              a write of its destination; descriptors inherited across exec
//              (a shell's redirection) count as well. A stdio stream opened
//              (fopen, fdopen) while an open, read, write or fsync rule
//              watches its path counts and fails like the plain calls: its
//              open is one open, each refill or flush of its buffer one read
//              or write (an error shows in ferror() and errno, what went
//              before a failed write stays written), fsync(fileno(stream))
//              one fsync. Such a stream's buffer holds BUFSIZ bytes, so a
//              large fread or fwrite may take more calls than on a stream no
//              rule watches. Streams the C library opens for itself
//              (setmntent) are not reached.
//   PROGRAM    the program making the call ("sh" for a shell's exec)
//
//     /tmp/bootmnt/ write 2 ENOSPC persistent cp   cp's writes below /tmp/bootmnt fail from the 2nd
//     /bin/grep exec 1 EIO                          the first start of grep fails
//
// File rules are numbered among file rules for their counts (WatchedFileCalls).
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
    kFsync = SIM_OP_FSYNC,
    kUnlink = SIM_OP_UNLINK,
    kRename = SIM_OP_RENAME,
    kExec = SIM_OP_EXEC,
    kCall = SIM_OP_CALL,
};

inline constexpr int kEveryDevice = -1;  // every MTD device
inline constexpr int kBiosDevice = SIM_FAULT_BIOS_DEVICE;
inline constexpr int kSys405Device = SIM_FAULT_SYS405_DEVICE;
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

// The fields after DEVICE, shared by both kinds of rule.
inline std::string FormatFields(Op op, unsigned nth, int errorNumber, unsigned count, const std::string& program) {
    std::string line;
    for (const auto& name : sim_fault_op_names) {
        if (name.op == static_cast<sim_fault_op>(op)) line += std::string(" ") + name.name;
    }
    line += " " + std::to_string(nth) + " ";
    std::string error = std::to_string(errorNumber);
    for (const auto& name : sim_errno_names) {
        if (name.value == errorNumber) error = name.name;
    }
    line += error + " ";
    line += count == kPersistent ? "persistent" : count == 1 ? "once" : std::to_string(count);
    if (!program.empty()) line += " " + program;
    return line + "\n";
}

inline std::string FormatRule(const Rule& rule) {
    std::string line = rule.device == kEveryDevice  ? "*"
                       : rule.device == kBiosDevice ? "bios"
                       : rule.device == kSys405Device ? "sys405"
                                                    : "mtd" + std::to_string(rule.device);
    return line + FormatFields(rule.op, rule.nth, rule.error, rule.count, rule.program);
}

// A rule for regular files or program starts (see above).
struct FileRule {
    std::string path;  // absolute, or a prefix ending in "/"
    Op op;
    unsigned nth;  // from 1
    int error;
    unsigned count = 1;   // calls that fail from the NTH on; kPersistent: all
    std::string program;  // "": calls of every program
};

inline FileRule FileFault(std::string path, Op op, unsigned nth, int error, unsigned count = 1,
                          std::string program = "") {
    return {std::move(path), op, nth, error, count, std::move(program)};
}

inline std::string FormatFileRule(const FileRule& rule) {
    return rule.path + FormatFields(rule.op, rule.nth, rule.error, rule.count, rule.program);
}

// Replaces the control file with both kinds of rule.
inline bool SetFaults(const std::vector<Rule>& rules, const std::vector<FileRule>& fileRules) {
    const std::string temp = std::string(SIM_FAULTS) + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& rule : rules) out << FormatRule(rule);
        for (const auto& rule : fileRules) out << FormatFileRule(rule);
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), SIM_FAULTS) == 0;
}

// Replaces the control file (atomically, so every count starts again).
inline bool SetFaults(const std::vector<Rule>& rules) {
    return SetFaults(rules, {});
}

inline void ClearFaults() {
    std::remove(SIM_FAULTS);
}

// The counts kept in `path` for the control file as it is now; false when
// there are none (counts kept for an earlier list are not this list's).
template <typename Counts>
bool ReadCurrentCounts(const char* path, Counts* counts) {
    struct stat control {};
    if (stat(SIM_FAULTS, &control) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(counts), sizeof(*counts))) return false;
    return counts->dev == static_cast<uint64_t>(control.st_dev) && counts->ino == static_cast<uint64_t>(control.st_ino) &&
           counts->size == static_cast<uint64_t>(control.st_size) && counts->mtime_sec == control.st_mtim.tv_sec &&
           counts->mtime_nsec == control.st_mtim.tv_nsec;
}

// The calls that rule number `rule` (its place in the list given to
// SetFaults) has watched on MTD device `device` (or kBiosDevice) since the
// list was set.
// With a rule whose NTH is never reached this counts the calls of a clean run.
inline unsigned WatchedCalls(size_t rule, int device) {
    sim_fault_counts counts{};
    if (rule >= SIM_FAULT_MAX_RULES || device < 0 || device >= SIM_FAULT_DEVICES ||
        !ReadCurrentCounts(SIM_FAULT_COUNTS, &counts)) {
        return 0;
    }
    return counts.calls[rule][device];
}

inline bool SetFileFaults(const std::vector<FileRule>& fileRules) {
    return SetFaults({}, fileRules);
}

// The calls that file rule number `rule` (its place among the file rules
// given to SetFaults) has watched since the list was set.
inline unsigned WatchedFileCalls(size_t rule) {
    sim_file_fault_counts counts{};
    if (rule >= SIM_FAULT_MAX_RULES || !ReadCurrentCounts(SIM_FILE_FAULT_COUNTS, &counts)) return 0;
    return counts.calls[rule];
}

// Whether a rule has failed a call since the list was set: the calls it
// watched reached its NTH (on its device; on some MTD device for
// kEveryDevice). `number` is the rule's place in its list, as for the counts
// above. A test that injects a fault asserts this, so that it cannot pass
// without injecting anything; counts go with the list, so ask before
// ClearFaults or the next SetFaults.
inline bool RuleFired(size_t number, const Rule& rule) {
    if (rule.device != kEveryDevice) return WatchedCalls(number, rule.device) >= rule.nth;
    for (int device = 0; device < SIM_MTD_MAX_PARTITIONS; ++device) {
        if (WatchedCalls(number, device) >= rule.nth) return true;
    }
    return false;
}

inline bool FileRuleFired(size_t number, const FileRule& rule) {
    return WatchedFileCalls(number) >= rule.nth;
}

// Every rule of both lists given to SetFaults has fired.
inline bool EveryRuleFired(const std::vector<Rule>& rules, const std::vector<FileRule>& fileRules = {}) {
    for (size_t i = 0; i < rules.size(); ++i) {
        if (!RuleFired(i, rules[i])) return false;
    }
    for (size_t i = 0; i < fileRules.size(); ++i) {
        if (!FileRuleFired(i, fileRules[i])) return false;
    }
    return true;
}

}  // namespace sim::faults
