// High-availability state of this node, the library's log call, and the
// priority boost that storage web-service workers get while high
// availability runs.
//
// The state lives in marker files under "/tmp" that any process may create or
// remove; the library keeps nothing in memory. A marker counts only when it
// is one of root's or this user's (platform/shared_path.h): whatever else
// stands at its path counts as absent.
#pragma once

#include <linux/ioprio.h>
#include <syslog.h>

#include <climits>

inline constexpr char kHARunningMarker[] = "/tmp/.ha.running";         // runs; never written here
inline constexpr char kHANotRunningMarker[] = "/tmp/.ha.not.running";  // written once the configuration says no
inline constexpr char kHARoleActiveFile[] = "/tmp/ha_role_active";     // this node is active; never written here

// The library's directory in "/tmp": the resource locks, and the cluster
// side's node status file and event script. Someone else may have made it
// first; it is used only while it is a directory of root's or this user's
// that no one else may write.
inline constexpr char kHADir[] = "/tmp/ha/";

// 1 when high availability runs on this machine: "/tmp/.ha.running", else
// not "/tmp/.ha.not.running" and both "support_ha" (defaults) and "runha"
// (live configuration) are "yes" in any case. A "no" is kept in
// "/tmp/.ha.not.running", in place of whatever stood there, until someone
// removes it. Never fails.
int HAIsRunning();

// 1 when high availability runs and "/tmp/ha_role_active" is a marker that counts.
int HAIsRoleActive();

// Opens the system log (program name as identity, LOG_PID | LOG_CONS,
// LOG_USER) and logs one message at `level`. Use HA_LOG, which adds the
// library's prefix.
void HALog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The word each log level carries in the prefix.
struct HALevelName {
    int level;
    const char* word;
};
inline constexpr HALevelName kHALevelNames[] = {
    {LOG_ERR, "ERROR"}, {LOG_WARNING, "WARN"}, {LOG_NOTICE, "NOTICE"}, {LOG_INFO, "INFO"}, {LOG_DEBUG, "DEBUG"},
};

// Compile-time only: a level without a word does not build.
consteval const char* HALevelWord(int level) {
    for (const HALevelName& name : kHALevelNames) {
        if (name.level == level) return name.word;
    }
    throw "high-availability messages are logged at levels 3 to 7 only";
}

// Logs "[HA-<word>] <source>.cpp:<line>: " and the message; like
// KWOR_SYSLOG, the source name comes from the file's kSourceName.
#define HA_LOG(level, fmt, ...)                                                                               \
    HALog((level), "[HA-%s] %s.cpp:%d: " fmt, HALevelWord(level), kSourceName, __LINE__ __VA_OPT__(, ) \
                                                                                  __VA_ARGS__)

// A process's CPU, I/O and out-of-memory priorities, as saved and set below.
struct HAPriorities {
    int nice;
    int ioPriority;   // I/O priority word: class from bit 13 up, level below
    int oomScoreAdj;  // kHAOomUnset: not saved
    int oomAdj;       // kHAOomUnset: not saved
};

inline constexpr int kHAOomUnset = INT_MIN;
inline constexpr HAPriorities kHAPrioritiesUnset{0, 0, kHAOomUnset, kHAOomUnset};
inline constexpr HAPriorities kHAPriorityBoost{-15, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_RT, 0), -900, -13};
static_assert(kHAPriorityBoost.ioPriority == 8192, "the boost is realtime level 0");
static_assert(IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 0) == 0x4000, "a word without class comes back best-effort");

// 1 when the caller is a storage web-service worker (argument zero begins
// "zelmscgi_ZELM.Storage.CGI." or "zelmscgi_ZELM.Core.Storage.") while high
// availability runs, else 0.
int HACheckIfChangePriority();

// Saves the nice value, the I/O priority word and the out-of-memory value
// ("oom_score_adj" or, when that gives no integer, the older "oom_adj"; the
// other stays as it was). 1, or 0 with ERR_BAD_PARAMETER or ERR_READ_FAILED.
int HAGetPriority(int* nice, int* ioPriority, int* oomScoreAdj, int* oomAdj);

// Sets the nice value and the I/O priority (a word without class gets the
// best-effort class), then writes exactly one out-of-memory file: the newer
// one when its value is set and the kernel accepts it, else the older one.
// Failures are recorded only: ERR_BAD_PARAMETER for an unset value,
// ERR_WRITE_FAILED when the older file was not written.
void HASetPriority(int nice, int ioPriority, int oomScoreAdj, int oomAdj);

namespace ha {

// Raises the calling worker's priorities for the life of the guard and puts
// back what it found on every path out. Boosts only when the process
// qualifies and its priorities could be saved. Guards nest: an inner one
// saves and restores the boosted values. The caller's error record is left as
// the guard found it, at the boost and at the restore.
class PriorityBoost {
public:
    PriorityBoost();
    ~PriorityBoost();
    PriorityBoost(const PriorityBoost&) = delete;
    PriorityBoost& operator=(const PriorityBoost&) = delete;

    bool boosted() const { return boosted_; }

private:
    HAPriorities saved_ = kHAPrioritiesUnset;
    bool boosted_ = false;
};

}  // namespace ha
