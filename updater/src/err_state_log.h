// How the updater's log lines show the error state a failed platform call
// left: "[0x%04X %s:%d]" of code, source name and line.
#pragma once

#include "platform/errors.h"

namespace updater_detail {

inline const char* ErrFileName() {
    const char* szFile = KWORCErrFileGet();
    return szFile != nullptr ? szFile : "";
}

}  // namespace updater_detail

#define UPDT_ERR_FORMAT "[0x%04X %s:%d]"
#define UPDT_ERR_ARGS KWORCErrGet(), updater_detail::ErrFileName(), KWORCErrLineGet()
