#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "ha/ha.h"
#include "ha/status.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/shared_path.h"

namespace {

using platform::SharedFile;

constexpr char kSourceName[] = "ha";
constexpr char kBindingKey[] = "BINDING";
constexpr char kUnbindingKey[] = "UNBINDING";
constexpr char kStatusLineFormat[] = "%s=\"%s\"\n";

const char* ErrFile() {
    const char* file = KWORCErrFileGet();
    return file != nullptr ? file : "";
}

// The stage kept under `key` in the status file, which was judged `found`;
// false when the file is not ours, the key has no value or the value is no int.
bool ReadStage(SharedFile found, const char* key, int& value) {
    if (found == SharedFile::kRefused) return false;
    // Missing now: a file planted the next moment must not be read instead.
    if (found == SharedFile::kMissing) {
        KWOR_ERR_SET(ERR_FILE_NOT_FOUND);
        return false;
    }
    char text[1024] = {};
    if (KWORCFileGetKeyValue(kHAStatusPath, key, text, sizeof text, 0) <= 0) return false;
    errno = 0;
    const long stage = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || stage < INT_MIN || stage > INT_MAX) return false;
    value = static_cast<int>(stage);
    return true;
}

bool WriteStage(const char* key, int value) {
    // Someone else's status file is neither written through nor replaced.
    const SharedFile found = platform::JudgeSharedFile(kHAStatusPath);
    if (found == SharedFile::kRefused) return false;
    const bool missing = found == SharedFile::kMissing;
    if (missing && platform::MakeSharedFile(kHAStatusPath) != SharedFile::kTrusted) return false;
    char text[16] = {};
    std::snprintf(text, sizeof text, "%d", value);
    if (KWORCFileSetKeyValue(kHAStatusPath, key, text, kStatusLineFormat) == 1) return true;
    // An empty status file made here would read as a binding without a stage.
    if (missing) unlink(kHAStatusPath);
    return false;
}

// GetStage for a status file already judged `found`.
int GetJudgedStage(SharedFile found, const char* key, int* value) {
    *value = 0;
    if (ReadStage(found, key, *value)) return 0;
    if (key == kBindingKey) {
        HA_LOG(LOG_ERR, "Failed to get binding progress [0x%04X %s:%d]", KWORCErrGet(), ErrFile(), KWORCErrLineGet());
    } else {
        HA_LOG(LOG_ERR, "Failed to get unbinding progress [0x%04X %s:%d]", KWORCErrGet(), ErrFile(),
               KWORCErrLineGet());
    }
    return -1;
}

int GetStage(const char* key, int* value) {
    if (value == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return -1;
    }
    return GetJudgedStage(platform::JudgeSharedFile(kHAStatusPath), key, value);
}

int SetStage(const char* key, int value) {
    if (WriteStage(key, value)) return 0;
    if (key == kBindingKey) {
        HA_LOG(LOG_ERR, "Failed to set binding progress [0x%04X %s:%d]", KWORCErrGet(), ErrFile(), KWORCErrLineGet());
    } else {
        HA_LOG(LOG_ERR, "Failed to set unbinding progress [0x%04X %s:%d]", KWORCErrGet(), ErrFile(),
               KWORCErrLineGet());
    }
    return -1;
}

}  // namespace

int HAGetBindingProgress(int* value) {
    return GetStage(kBindingKey, value);
}

int HAGetUnbindingProgress(int* value) {
    return GetStage(kUnbindingKey, value);
}

int HASetBindingProgress(int value) {
    return SetStage(kBindingKey, value);
}

int HASetUnbindingProgress(int value) {
    return SetStage(kUnbindingKey, value);
}

int HAIsPassiveBinding() {
    if (platform::SharedMarkerExists(kHAPassiveBindingMarker)) return 1;
    const SharedFile status = platform::JudgeSharedFile(kHAStatusPath);
    int stage = 0;
    return status == SharedFile::kTrusted && GetJudgedStage(status, kBindingKey, &stage) == 0 &&
                   stage != kHANotBindingStage
               ? 1
               : 0;
}
