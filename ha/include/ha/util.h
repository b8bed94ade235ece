// The small tools the rest of the high-availability library stands on:
// bounded formatting, this machine's original host name, network interface
// names, the resource locks that keep cluster operations apart, the safe-mode
// test and two file helpers.
#pragma once

#include <cstdio>
#include <string>

// Bounded formatting: the characters written (without the NUL) when the
// whole text fit in `size` bytes; -1 when it was cut (the buffer then holds
// its first size - 1 characters) or could not be formatted.
int HASnprintf(char* buf, unsigned size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Assigns the formatted text, cut to 4095 characters, to `out`; returns `out`.
std::string& HAStringPrintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline constexpr int kHAHostnameSize = 64;
inline constexpr char kHAHostnameOriginal[] = "/tmp/.ha.hostname.original";
inline constexpr char kHAHostnameOriginalKept[] = "/var/lib/ha/ha.hostname.original";

// This machine's host name as recorded when the pair was made: the first line
// of "/tmp/.ha.hostname.original" (or, only when that cannot be opened or is
// not a file of root's or this user's, of "/var/lib/ha/ha.hostname.original")
// without its line end, else the machine's host name. 1 with the name; 0
// when the fallback found an empty name; -1 on error.
int HAGetOriginalHostname(char out[kHAHostnameSize]);

// The same as a string; empty on failure.
std::string HAGetOriginalHostnameString();

// The machine's host name up to its first ".", read under the platform's
// shared host-name lock. 1 with the name; 0 when it is empty; -1 with
// ERR_BAD_PARAMETER, ERR_LOCK_FAILED or ERR_SYSCALL_FAILED.
int HANetLnxGetHostname(char out[kHAHostnameSize]);

// Interface kinds by name prefix, tested in this order.
enum HAIfKind : int {
    HA_IF_ETH = 0,       // "eth"
    HA_IF_BOND = 1,      // "bond"
    HA_IF_OVS_ETH = 2,   // "ovs_eth"
    HA_IF_OVS_BOND = 3,  // "ovs_bond"
    HA_IF_UNKNOWN = 4,
};

struct HAIfPrefix {
    HAIfKind kind;
    const char* prefix;
};
inline constexpr HAIfPrefix kHAIfPrefixes[] = {
    {HA_IF_ETH, "eth"}, {HA_IF_BOND, "bond"}, {HA_IF_OVS_ETH, "ovs_eth"}, {HA_IF_OVS_BOND, "ovs_bond"},
};

// A parsed interface name: its kind and the number that ends it.
struct HAIfId {
    int kind;
    int index;
};

// The kind of the name's prefix; HA_IF_UNKNOWN (with ERR_BAD_PARAMETER for
// a NULL name) when none matches.
int HAGetIfKind(const char* szIfName);

// Kind and number of an interface name ("bond3": {1, 3}). 0, or -1
// (ERR_BAD_PARAMETER, ERR_UNKNOWN_IF_TYPE, or no number at the end).
int HAParseIfName(const char* szIfName, HAIfId* out);

// The resource locks: one lock file under "/tmp/ha/" per type.
struct HAResourceLockRow {
    int type;
    const char* path;
};
inline constexpr HAResourceLockRow HA_RESOURCE_LOCKS[] = {
    {0, "/tmp/ha/.ha.space.lock"},
    {1, "/tmp/ha/.ha.hdinfoset.lock"},
    {2, "/tmp/ha/.ha.mdinfoset.lock"},
    {3, "/tmp/ha/.ha.ifinfoset.lock"},
    {4, "/tmp/ha/.ha.nodeinfoset.lock"},
    {5, "/tmp/ha/.ha.upgrade.lock"},
    {6, "/tmp/ha/.ha.zelmlog.send.lock"},
    {7, "/tmp/ha/.ha.space.check.task.lock"},
    {8, "/tmp/ha/.ha.load_overview.lock"},
    {9, "/tmp/ha/.ha.load_space.lock"},
    {10, "/tmp/ha/.ha.crm_operation.lock"},
    {11, "/tmp/ha/.ha.disk_info.lock"},
    {12, "/tmp/ha/.ha.hb_operation.lock"},
    {13, "/tmp/ha/.ha.user_action_impact_conf.lock"},
};
inline constexpr int kHACrmOperationLock = 10;

// The table row of the lock type, -1 when none.
int HAResourceLockIndex(int type);

// Takes the type's lock: an exclusive flock on its lock file, tried once and
// then once a second, `retries` more times (for ever when negative). 0 with
// the locked stream in *slot; -1 with *slot NULL, also when "/tmp/ha/" is not
// a directory of root's or this user's that only its owner may write (nothing
// inside it is then touched). Pass a slot holding NULL.
int HAResourceLock(FILE** slot, int type, int retries);

// Releases the lock held in *slot and closes it. 0, or -1 when there is none.
int HAResourceUnlock(FILE** slot);

inline constexpr char kHASafeModeMarker[] = "/var/lib/ha/ha.safemode.info";

// 1 when high availability runs and the safe-mode marker is a regular file.
int HAIsSafeMode();

// The executable of process `pid`, NUL-terminated in buf (len bytes). 0, or
// -1 (buf then holds the empty string when len allows) for a size of 0 or
// less, an unreadable link or a target that does not fit.
int HAGetExePath(int pid, char* buf, int len);

// 1 when some line of the file, trimmed of blanks and line ends, equals
// `line`; empty lines never match. 0 otherwise, also on any error.
int HAFileContainsLine(const char* szPath, const char* line);

namespace ha {

// The host name the first line of a host-name file gives: at most 63 bytes,
// its line end ("\n", and a "\r" before it) removed. False when the stream
// gives no line or the line is empty.
bool ReadHostnameLine(FILE* in, char (&out)[kHAHostnameSize]);

}  // namespace ha
