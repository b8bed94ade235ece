/*
 * Regains root through the effective ids, then switches to another user, chosen by a password
 * record, a name or an executable's owner. Regaining root can work only while root is still the
 * real or saved id, as after an effective-only switch. When it fails, the line is logged with the
 * public function's name and no switch is tried.
 */
#include <syslog.h>

#include "platform/cred.h"

namespace {

// Back to root before the switch; the line names the public function that failed.
bool RegainRoot(const char* szFunction) {
    // SetEffectiveCredentials changes the group before the user, and it skips ids that are already
    // 0.
    if (SetEffectiveCredentials(0, 0) != 0) return true;
    syslog(LOG_AUTH | LOG_ERR, "ERROR: You shall not pass by %s!", szFunction);
    return false;
}

}  // namespace

int ResetCredentials(struct passwd pw, bool fEffectiveOnly) {
    return RegainRoot("ResetCredentials") ? ApplyCredentials(pw, fEffectiveOnly) : 0;
}

int ResetCredentialsByName(const char* szUser, bool fEffectiveOnly) {
    return RegainRoot("ResetCredentialsByName") ? SwitchCredentialsByName(szUser, fEffectiveOnly) : 0;
}

int ResetCredentialsByExecutable(const char* szPath, bool fFollowLinks) {
    return RegainRoot("ResetCredentialsByExecutable") ? SwitchCredentialsByExecutable(szPath, fFollowLinks) : 0;
}

// The string forms pass c_str(), which stays valid for the whole call.
int ResetCredentialsByNameStr(const std::string& user, bool fEffectiveOnly) {
    return ResetCredentialsByName(user.c_str(), fEffectiveOnly);
}

int ResetCredentialsByExecutableStr(const std::string& path, bool fFollowLinks) {
    return ResetCredentialsByExecutable(path.c_str(), fFollowLinks);
}
