/*
 * Loads a service's configuration documents. ZELMServiceCfgRootObjectGet reads one file type: the
 * base file must exist and pass the rule check, while override and runtime files fall back to an
 * empty object. ZELMServiceCfgMergedObjectGet starts from the base and lays override, then
 * runtime, over it, so a later file's top-level member replaces the earlier one whole. Each
 * returned document belongs to the caller.
 */
#include <unistd.h>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_root_object_get";
constexpr int kPathBytes = 4095;

using namespace platform_detail;
using platform::JsonPtr;

// The base file: read once, and the document that was read is the one checked.
json_object* BaseObjectGet(const char* szServ, const char* path) {
    if (!KWORCFileExist(path)) {
        KWOR_SYSLOG(LOG_ERR, "service config for service [%s] is not exist", szServ);
        return nullptr;
    }
    JsonRead read = ReadJsonFile(path);
    // A parsed base file that is not an object fails here, before the rules run.
    if (read.status == JsonReadStatus::kParsed && !json_object_is_type(read.document.get(), json_type_object)) {
        KWOR_SYSLOG(LOG_ERR, "Incorrect object format on service [%s]", szServ);
        return nullptr;
    }
    if (CheckBaseFile(read, path) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to validate service file [%s]", path);
        return nullptr;
    }
    // Ownership passes to the caller; the JsonRead no longer frees the document.
    return read.document.release();
}

// An override or runtime file: missing, unreadable or not JSON reads as an
// empty object; JSON other than an object is removed.
json_object* OverlayObjectGet(const char* szServ, int nType, const char* path) {
    JsonRead read = ReadJsonFile(path);
    if (read.status != JsonReadStatus::kParsed) {
        read.document.reset(json_object_new_object());
        if (!read.document) {
            KWOR_SYSLOG(LOG_ERR, "Failed to create json object for service [%s]", szServ);
            return nullptr;
        }
    } else if (!json_object_is_type(read.document.get(), json_type_object)) {
        KWOR_SYSLOG(LOG_ERR, "Incorrect object format on service [%s] type [%d] config, remove file [%s]", szServ,
                    nType, path);
        // Once the file is removed, later reads fall back to an empty object instead of failing.
        unlink(path);
        return nullptr;
    }
    return read.document.release();
}

}  // namespace

json_object* ZELMServiceCfgRootObjectGet(const char* szServ, int nType) {
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return nullptr;
    char path[kPathBytes];
    if (ZELMServiceCfgConfigPathGet(nType, szServ, path, sizeof path) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Fail to get config for service [%s]", szServ);
        return nullptr;
    }
    return nType == SERVICECFG_BASE ? BaseObjectGet(szServ, path) : OverlayObjectGet(szServ, nType, path);
}

json_object* ZELMServiceCfgMergedObjectGet(const char* szServ) {
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return nullptr;
    JsonPtr merged(ZELMServiceCfgRootObjectGet(szServ, SERVICECFG_BASE));
    if (!merged) return nullptr;
    // Example: with base auto_start "yes", override "no" and a runtime file without it, the merged
    // value is "no".
    for (const int overlayType : {SERVICECFG_OVERRIDE, SERVICECFG_RUNTIME}) {
        JsonPtr overlay(ZELMServiceCfgRootObjectGet(szServ, overlayType));
        // An overlay that fails to load is skipped; the result still holds the base and any other
        // overlay.
        if (overlay) ZELMIServiceCfgObjectMerge(overlay.get(), merged.get());
    }
    return merged.release();
}
