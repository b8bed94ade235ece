// The updater's modes and the option switches they receive from the command
// line. Each mode runs to its end; its result code becomes the exit status.
#pragma once

inline constexpr int kRecoveryRootSize = 32;

// What the command line asked for besides the process-wide settings.
struct UpdateOptions {
    const char* szArgv0 = "";               // argument zero: where the update flow finds its directory
    bool fSmallUpdate = false;              // -r
    bool fMigrationCopyOnSmall = false;     // -i: system-migration copy on a small update too
    bool fFinalPhaseS = false;              // -s: the last progress phase reads "S", not "R"
    bool fAlwaysDecompress = false;         // -x: decompress "hda1.tgz" rather than move it
    bool fDiskCheck = false;                // -d
    bool fRecoveryCheck = false;            // -a
    char szRecoveryRoot[kRecoveryRootSize] = {};  // -a's root, at most 31 characters
    bool fPreUpdateCheck = false;           // -p
    bool fPreHooks = false;                 // -k pre
    bool fPostHooks = false;                // -k post
};

// The update itself (no other mode chosen).
int UPDTUpdateFlowRun(const UpdateOptions& opts);

// Network install only: may the package in gszVolumePath go over the system on disk?
int UPDTDiskCheck();

// Does the recovery patch in "/.zelm/patch" below szRoot match its checksum list? 0 or -1.
int UPDTRecoveryCheck(const char* szRoot);

// Pre-update compatibility check: 0, or UPDT_ERR_PRECHECK_REASON.
int UPDTPreUpdateCheck();

// Walks the pre hook table (fIsPre 1) or the post hook table (any other
// value): 0, or the status of the first hard pre hook that failed.
int UPDTHookRun(int fIsPre);
