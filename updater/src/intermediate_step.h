// Installed systems too old for any newer package: they must first update to
// an intermediate version, which the version rules and the pre-update check
// both name.
#pragma once

#include "updater/version.h"

namespace updater_detail {

// Installed builds up to this one must take the intermediate step.
inline constexpr int kNewestTooOldBuild = 7320;

// The intermediate version for this installed system ("2.1" ... "6.0-7321").
const char* IntermediateStepVersion(const UPDT_SYS_VERSION& sys);

}  // namespace updater_detail
