/*
 * Process-wide updater settings with defaults: volume "/volume1", language "enu", the rest empty
 * or zero.
 */
#include "updater/settings.h"

char gszVolumePath[kVolumePathSize] = "/volume1";
char gszLanguage[kLanguageSize] = "enu";
char gszProgramPath[kProgramPathSize] = "";
int gfGroupUpdate = 0;
int gfSupportEmmcBoot = 0;
int gfNetworkInstall = 0;
char gszUpdaterDir[kUpdaterDirSize] = "";
