// Whether the package in gszUpdaterDir fits this system, before a full
// update touches anything.
#pragma once

#include "updater/version.h"

// 0 when the package may be installed, else a result code (5, 6, 7, 8, 9,
// 10, 12, 13, 16 or 20). *pPatch is zeroed first and filled from the
// package's "VERSION"; the post-action reads its extract sizes.
int CheckPackageSize(int fNetworkInstall, UPDT_PATCH_VERSION* pPatch);
