/*
 * Parses the updater's command line with getopt into UpdateOptions and the global settings, and
 * prints the usage text. UPDTSetDefaultSettings must run before parsing, or it would overwrite the
 * language and volume path that -g, -v, -r, -d and -l set. Each option is applied as getopt
 * returns it, so with repeated options the last one written wins. -h stops parsing at once, and
 * the first invalid option ends the run.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "language.h"
#include "platform/errors.h"
#include "text_copy.h"
#include "updater/entry.h"
#include "updater/settings.h"

namespace {
constexpr char kSourceName[] = "updater";

// Letters followed by ':' take an argument. -f and -b are listed, so getopt consumes their
// arguments, but ApplyOption refuses both.
constexpr char kOptionString[] = "hgxspv:ir:d:a:f:b:k:l:";
constexpr char kDefaultVolumePath[] = "/volume1";
constexpr char kDefaultLanguage[] = "enu";
constexpr char kGroupUpdateVolumePath[] = "/tmp";

bool InvalidOption(int letter) {
    KWOR_SYSLOG(LOG_ERR, "updater: invalid option [%c]", letter);
    return false;
}

// One option, applied in command-line order; false when the run must end.
bool ApplyOption(int letter, const char* szArg, const char* szArgv0, UpdateOptions* pOpts) {
    switch (letter) {
    case 'g':
        gfGroupUpdate = 1;
        // -g moves the volume path to /tmp only where eMMC boot is supported. A later -v, -r or -d
        // replaces it, and an earlier one is replaced by it.
        if (gfSupportEmmcBoot) UPDTCopyCut(gszVolumePath, kGroupUpdateVolumePath);
        return true;
    case 'x':
        pOpts->fAlwaysDecompress = true;
        return true;
    case 's':
        pOpts->fFinalPhaseS = true;
        return true;
    case 'p':
        pOpts->fPreUpdateCheck = true;
        // Records argv[0] as the program path, cut to fit rather than refused.
        UPDTCopyCut(gszProgramPath, szArgv0);
        return true;
    case 'i':
        pOpts->fMigrationCopyOnSmall = true;
        return true;
    // The paths are refused rather than cut: a cut path names another
    // directory, where the modes would stage, check or remove files.
    case 'v':
        // A path that does not fit is logged through InvalidOption, whose false ends the parse.
        return UPDTCopyWhole(gszVolumePath, szArg) || InvalidOption(letter);
    case 'r':
        if (!UPDTCopyWhole(gszVolumePath, szArg)) return InvalidOption(letter);
        pOpts->fSmallUpdate = true;
        return true;
    case 'd':
        if (!UPDTCopyWhole(gszVolumePath, szArg)) return InvalidOption(letter);
        pOpts->fDiskCheck = true;
        return true;
    case 'a':
        if (!UPDTCopyWhole(pOpts->szRecoveryRoot, szArg)) return InvalidOption(letter);
        pOpts->fRecoveryCheck = true;
        return true;
    case 'k':
        if (std::strcmp(szArg, "pre") == 0) {
            pOpts->fPreHooks = true;
        } else if (std::strcmp(szArg, "post") == 0) {
            pOpts->fPostHooks = true;
        } else {
            KWOR_SYSLOG(LOG_ERR, "updater: invalid option for -k [pre/post]");
            return false;
        }
        return true;
    case 'l':
        if (!updater_detail::IsSafeLanguage(szArg)) return InvalidOption(letter);
        // If an empty language passes the check, the current language is kept.
        if (szArg[0] != '\0') UPDTCopyCut(gszLanguage, szArg);
        return true;
    default:  // '?' from getopt, and -f and -b, which are never accepted
        return InvalidOption(letter);
    }
}

}  // namespace

void UPDTSetDefaultSettings() {
    UPDTCopyCut(gszLanguage, kDefaultLanguage);
    UPDTCopyCut(gszVolumePath, kDefaultVolumePath);
}

UpdtParse UPDTParseOptions(int argc, char* argv[], UpdateOptions* pOpts) {
    // argv[0] may be absent (argc 0 or a null first pointer). The empty string means later copies
    // of szArgv0 never read null.
    pOpts->szArgv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (int letter; (letter = getopt(argc, argv, kOptionString)) != -1;) {
        // -h returns immediately, so options after it are never applied.
        if (letter == 'h') return UpdtParse::kHelp;
        if (!ApplyOption(letter, optarg, pOpts->szArgv0, pOpts)) return UpdtParse::kInvalid;
    }
    return UpdtParse::kRun;
}

void UPDTPrintUsage() {
    static constexpr const char* kUsage[] = {
        "System updater of the appliance",
        "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]",
        " -g: for group update",
        " -v: specify an avaible volume for upgrade task.",
        " -x: decompress hda1.tgz to ZelmUpgrade.tar, default to mv hda1.tgz to ZelmUpgrade.tar.gz",
        " -d: specify an mev@lor path and check version of system on disk.",
        " -a: check the recover patch is available or not.",
        " -k: execute pre/post hook",
    };
    // The usage text goes to stdout, not to syslog.
    for (const char* szLine : kUsage) std::puts(szLine);
}
