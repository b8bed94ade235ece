// The pre- and post-update hook tables and their actions. Each action runs
// in a child process, so that a crash or an exit inside it cannot take the
// updater down; its result reaches the walk as the child's exit code.
#pragma once

#include <cstdint>

#include "updater/modes.h"  // UPDTHookRun, the walk the command line enters

enum : int32_t {
    UPDT_HOOK_SOFT = 1,  // a failure is ignored
    UPDT_HOOK_HARD = 2,  // a failure stops the pre walk
};

// One row of a hook table; a NULL action ends the table.
struct UPDT_HOOK {
    uint32_t maxBuild;  // runs only while the installed build is at most this; 0: every build
    int (*action)();    // 0 is success
    int32_t type;       // UPDT_HOOK_SOFT or UPDT_HOOK_HARD
};

extern const UPDT_HOOK UPDT_PRE_HOOK_TABLE[];
extern const UPDT_HOOK UPDT_POST_HOOK_TABLE[];

// 0 when the row is skipped for `build` or its action succeeded, the
// action's status otherwise, -1 for a NULL row.
int UPDTHookExecute(const UPDT_HOOK* pHook, uint32_t build);

// Runs `action` in a child: the child's exit code (a signal that ended it
// reads as 128 + the signal), or -1 when no child could be started.
int UPDTHookRunAction(int (*action)());

int UPDTPreHookNop();
int UPDTPostHookNop();

// On the active node of a healthy high-availability pair: adds the
// "UPDT_PRE" handler to the cluster's event script, copies the script to
// the peer and sends the peer that message. 0 (done or not needed) or -1.
int UPDTPreHookHASync();
