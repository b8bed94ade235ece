/*
 * Applies a password record's user and groups to the process. Either only the effective ids
 * change, leaving a way back, or the real, effective and saved ids all change.
 */
#include <grp.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "cred_error_text.h"
#include "platform/cred.h"

using platform_detail::CredErrorText;

int InitGroupsOfUser(const char* szUser, gid_t gid) {
    // A null name is logged with EINVAL's text and fails without calling initgroups.
    if (szUser != nullptr && initgroups(szUser, gid) == 0) return 1;
    syslog(LOG_AUTH | LOG_ERR, "ERROR: initgroups(%s, %d) [%s]", szUser != nullptr ? szUser : "(null)",
           static_cast<int>(gid), CredErrorText(szUser != nullptr ? errno : EINVAL).c_str());
    return 0;
}

int SetEffectiveCredentials(uid_t uid, gid_t gid) {
    // The group first: once the user is no longer root the group cannot change.
    if (getegid() != gid && setresgid(static_cast<gid_t>(-1), gid, static_cast<gid_t>(-1)) != 0) return 0;
    if (geteuid() != uid && setresuid(static_cast<uid_t>(-1), uid, static_cast<uid_t>(-1)) != 0) return 0;
    return 1;
}

int IsEffectiveOnlyGroup(uid_t /*uid*/, gid_t gid) {
    // Only group 1 selects an effective-only switch; the uid is not looked at.
    return gid == 1 ? 1 : 0;
}

int ApplyCredentials(struct passwd pw, bool fEffectiveOnly) {
    if (InitGroupsOfUser(pw.pw_name, pw.pw_gid) == 0) return 0;
    if (fEffectiveOnly) return SetEffectiveCredentials(pw.pw_uid, pw.pw_gid);
    // Group before user again: once all three user ids leave root, setresgid would be refused.
    if (setresgid(pw.pw_gid, pw.pw_gid, pw.pw_gid) != 0) return 0;
    return setresuid(pw.pw_uid, pw.pw_uid, pw.pw_uid) == 0 ? 1 : 0;
}
