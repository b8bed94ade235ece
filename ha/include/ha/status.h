// How the cluster stands on this machine: whether its daemons run, which
// interfaces the pair uses, how far binding or unbinding a pair has got, and
// the environment the package's tools run in.
#pragma once

#include <cstdint>

inline constexpr char kHACorosyncPidFile[] = "/var/run/corosync.pid";
inline constexpr char kHAPacemakerPidFile[] = "/var/run/pacemaker.pid";
inline constexpr char kHAStatusPath[] = "/tmp/.ha.status";
inline constexpr char kHAPassiveBindingMarker[] = "/tmp/.ha_passive_is_binding";
inline constexpr char kHALocalAddresses[] = "/var/lib/ha//ip.local";
inline constexpr char kHARemoteAddresses[] = "/var/lib/ha//ip.remote";
inline constexpr int kHANotBindingStage = 7;  // a "BINDING" value that means no binding is under way

// 1 when the daemon of the pid file is alive, else 0.
int HAIsCorosyncRunning();
int HAIsPacemakerRunning();

// 1 when both daemons are alive, else 0 (a mismatch is logged).
int HAIsClusterRunning();

// One interface the pair uses.
struct HAIfInfo {
    char szIfName[16];
    char szAddress[20];
    char szNetmask[20];
    int32_t reserved;  // left zero
};
inline constexpr int kHAIfListSize = 12;

// Fills `list` (exactly 12 records) with the enabled interfaces in index
// order, each plain interface before its bond; more than 12 enabled are
// counted in a WARN line and left out. The number filled, or -1.
int HAGetEnabledIfList(HAIfInfo* list, int count);

// The "BINDING" / "UNBINDING" stage of "/tmp/.ha.status": 0 with the value,
// or -1 with *value 0.
int HAGetBindingProgress(int* value);
int HAGetUnbindingProgress(int* value);

// Writes the stage into "/tmp/.ha.status" (created when missing). 0, or -1.
int HASetBindingProgress(int value);
int HASetUnbindingProgress(int value);

// 1 when a passive binding is under way, else 0.
int HAIsPassiveBinding();

// 1 when high availability runs and the address is one of the pair's local
// or remote cluster addresses, else 0.
int HAIsClusterAddress(const char* address);

// Puts the package's program directories in front of PATH and
// "/usr/local/bin" behind it (each unless already an element), and sets
// OCF_ROOT. 0, or -1.
int HAEnvSetup();

// Moves the file's first line (with its line feed) into out and rewrites the
// file without it, keeping its owner and mode. 0, or -1 with the file
// unchanged and out untouched. An empty file gives 0 and leaves out alone.
int HARemoveFirstLine(const char* szPath, char* out, int len);
