// The updater's entry: the command line into the settings and an options
// record, and the choice of the mode that runs.
#pragma once

#include "updater/modes.h"

enum class UpdtParse {
    kRun,      // options read: choose and run a mode
    kHelp,     // -h: print the usage, exit 0
    kInvalid,  // logged; the caller reports it in the progress file and exits with -1
};

enum class UpdtMode {
    kUpdateFlow,
    kDiskCheck,
    kDiskCheckRefused,  // -d outside a network install
    kRecoveryCheck,
    kPreUpdateCheck,
    kPreHooks,
    kPostHooks,
};

// Start-up values of the settings the command line may change.
void UPDTSetDefaultSettings();

// Applies the options in command-line order to the settings and *pOpts.
// Stops at -h or at the first invalid option (the ones before have taken
// effect). Uses getopt: set optind to 0 before parsing a second command line.
UpdtParse UPDTParseOptions(int argc, char* argv[], UpdateOptions* pOpts);

// The banner and the usage text, on standard output.
void UPDTPrintUsage();

// Which mode the options select, in their order of precedence.
UpdtMode UPDTChooseMode(const UpdateOptions& opts, bool fNetworkInstall);

// Runs the chosen mode; its result code.
int UPDTRunMode(UpdtMode mode, const UpdateOptions& opts);

// In a network install: the installed system's script that turns NCQ off, when present.
void UPDTDisableNcq();
