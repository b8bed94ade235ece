// The fixed scratch lists in "/tmp" that collect the package list's lines
// for a checksum list of the boot partition or of the migration copy.
#pragma once

#include "platform/unique_fd.h"

namespace updater_detail {

// A fresh scratch list at `szPath` of this process's own: whatever held the
// name before (a link planted in "/tmp" included) is removed, never written
// through, and the file is made exclusively (0644). The descriptor is not
// close-on-exec: grep appends through it, so no shell opens the path. Empty,
// with a line saying why, when it could not be made.
platform_detail::UniqueFd CreateScratchList(const char* szPath);

}  // namespace updater_detail
