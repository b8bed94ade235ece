#include <algorithm>
#include <cstring>

#include "ha/conf.h"
#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "libcrm_internal.h"

namespace {

constexpr char kSourceName[] = "libcrm";

bool IsPlainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

namespace ha {

// Host names and ids end up in XPaths, XML texts, the cluster shell's
// command words and a marker file's name: a quote, "<", a blank, a slash or
// a leading dash would change what those say.
bool IsPlainId(std::string_view id) {
    if (id.empty() || id.front() == '-') return false;
    if (!std::all_of(id.begin(), id.end(), IsPlainCharacter)) return false;
    return id.find_first_not_of('.') != std::string_view::npos;
}

bool IsPlainHostName(std::string_view name) {
    return name.size() < kHAHostnameSize && IsPlainId(name);
}

CrmOperationLock::CrmOperationLock() {
    HAResourceLock(&slot_, kHACrmOperationLock, kCrmLockRetries);
}

CrmOperationLock::~CrmOperationLock() {
    HAResourceUnlock(&slot_);
}

bool GetPlainNodeHost(int nodeType, char (&host)[kHAHostnameSize]) {
    // Read whole: a name cut to fit would name another node.
    char name[kHAConfValueSize] = {};
    if (HANodeGetHost(nodeType, name, sizeof name) != 1) return false;
    if (!IsPlainHostName(name)) {
        HA_LOG(LOG_ERR, "Refused the host name of node type %d: not a plain host name", nodeType);
        return false;
    }
    std::memcpy(host, name, sizeof host);
    return true;
}

}  // namespace ha
