/*
 * Checks a service's base configuration file. ZELMServiceCfgValidate reads the file, and
 * CheckBaseFile turns the read into 0, or -1 with a code. For a parsed file it then applies each
 * rule of SERVICECFG_RULES in order and stops at the first that fails. ZELMServiceCfgEnum moves a
 * file aside only on ERR_BAD_SERVICE_CONFIG, so the unreadable cases get other codes.
 */
#include <cerrno>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_validate";

using namespace platform_detail;

// One rule on the document's root; logs why it fails.
bool RulePasses(json_object* root, const SERVICECFG_RULE& rule, const char* path) {
    json_object* container = root;
    // A top-level rule's container is the root itself, which has no member
    // name: the file's path names it.
    const char* containerName = path;
    if (rule.szParent != nullptr) {
        containerName = rule.szParent;
        if (!json_object_object_get_ex(root, rule.szParent, &container)) {
            // An optional rule passes when its parent is absent, but a parent that is present and
            // not an object still fails below.
            if (rule.fOptional) return true;
            KWOR_SYSLOG(LOG_ERR, "required object [%s] is not exist", rule.szParent);
            return false;
        }
    }
    // For a top-level rule this checks the root, so a root that is not an object fails here.
    if (!json_object_is_type(container, json_type_object)) {
        KWOR_SYSLOG(LOG_ERR, "[%s] is not a json type object", containerName);
        return false;
    }
    json_object* value = nullptr;
    if (!json_object_object_get_ex(container, rule.szKey, &value)) {
        if (rule.fOptional) return true;
        KWOR_SYSLOG(LOG_ERR, "required key [%s] not exist", rule.szKey);
        return false;
    }
    // The member's json-c type is compared directly with the rule's type.
    if (json_object_get_type(value) != rule.nType) {
        KWOR_SYSLOG(LOG_ERR, "[%s] json type is not correct", rule.szKey);
        return false;
    }
    // An array member, optional or not, must hold at least one element when present.
    if (rule.nType == SERVICECFG_JSON_ARRAY && json_object_array_length(value) == 0) {
        KWOR_SYSLOG(LOG_ERR, "[%s] json array is empty", rule.szKey);
        return false;
    }
    return true;
}

}  // namespace

namespace platform_detail {

int CheckBaseFile(const JsonRead& read, const char* path) {
    switch (read.status) {
        case JsonReadStatus::kUnreadable:
            // Only a missing file maps to ERR_FILE_NOT_FOUND; other read errors, out of memory
            // included, become ERR_SYSCALL_FAILED.
            KWOR_ERR_SET(read.error == ENOENT ? ERR_FILE_NOT_FOUND : ERR_SYSCALL_FAILED);
            return -1;
        case JsonReadStatus::kNotJson:
            KWOR_SYSLOG(LOG_ERR, "[%s] is not a json format file.", path);
            KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
            return -1;
        case JsonReadStatus::kParsed: break;
    }
    for (const SERVICECFG_RULE& rule : SERVICECFG_RULES) {
        if (!RulePasses(read.document.get(), rule, path)) {
            KWOR_SYSLOG(LOG_ERR, "[%s] CheckFromat failed", path);
            KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
            return -1;
        }
    }
    return 0;
}

}  // namespace platform_detail

int ZELMServiceCfgValidate(const char* szPath) {
    if (szPath == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "Bad Parameters.");
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    return CheckBaseFile(ReadJsonFile(szPath), szPath);
}
