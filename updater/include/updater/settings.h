// Process-wide settings of the updater: filled by the entry point from the
// command line and the feature flags before any mode runs, read by the modes.
#pragma once

inline constexpr int kVolumePathSize = 32;
inline constexpr int kLanguageSize = 8;
inline constexpr int kProgramPathSize = 1024;
inline constexpr int kUpdaterDirSize = 256;

extern char gszVolumePath[kVolumePathSize];    // target volume ("/volume1")
extern char gszLanguage[kLanguageSize];        // language of the user-facing texts ("enu")
extern char gszProgramPath[kProgramPathSize];  // argument zero, for the pre-update check
extern int gfGroupUpdate;                      // -g
extern int gfSupportEmmcBoot;                  // feature flag "support_emmc_boot"
extern int gfNetworkInstall;                   // running from the installer ("/initrd" absent)
extern char gszUpdaterDir[kUpdaterDirSize];    // absolute update directory, set by the update flow
