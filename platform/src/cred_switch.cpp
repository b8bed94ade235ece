/*
 * Looks up a password record, by user name or by the owner of a file, and applies it through
 * ApplyCredentials. LookUp gives each record its own malloc'd buffer, sized by sysconf, that holds
 * the record's strings. The buffer lives in PasswordRecord until the switch is done. Each failure
 * is logged to syslog and returns 0.
 */
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "cred_error_text.h"
#include "platform/cred.h"

using platform_detail::CredErrorText;

namespace {

// Used when sysconf gives no limit.
constexpr long kDefaultLookupBufferSize = 16384;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using LookupBuffer = std::unique_ptr<char, FreeDeleter>;

long LookupBufferSize() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // -1 from sysconf means there is no fixed limit.
    return size == -1 ? kDefaultLookupBufferSize : size;
}

// A password-database record and the buffer its strings live in.
struct PasswordRecord {
    LookupBuffer buffer;
    struct passwd record {};
    struct passwd* found = nullptr;
    int err = 0;  // of the lookup; 0 with nothing found: no such entry
};

// Runs one getpw*_r lookup into `out`; false (logged) when no buffer could be had.
template <typename Lookup>
bool LookUp(PasswordRecord& out, Lookup lookup) {
    const long size = LookupBufferSize();
    out.buffer.reset(static_cast<char*>(std::malloc(static_cast<size_t>(size))));
    if (!out.buffer) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: malloc(%ld) [%s]", size, CredErrorText(errno).c_str());
        return false;
    }
    // The getpw*_r call returns an error number and leaves found null both on an error and when
    // there is no entry.
    out.err = lookup(&out.record, out.buffer.get(), static_cast<size_t>(size), &out.found);
    return true;
}

}  // namespace

int SwitchCredentialsByName(const char* szUser, bool fEffectiveOnly) {
    if (szUser == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwnam(%s) [%s]", "(null)", CredErrorText(EINVAL).c_str());
        return 0;
    }
    PasswordRecord pw;
    // The lambda fixes the name and passes on the record, buffer, size and result pointer.
    if (!LookUp(pw, [szUser](auto... args) { return getpwnam_r(szUser, args...); })) return 0;
    if (pw.found == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwnam(%s) [%s]", szUser,
               pw.err != 0 ? CredErrorText(pw.err).c_str() : "Name not found");
        return 0;
    }
    // The record's strings live in pw.buffer, which lasts until this function returns.
    return ApplyCredentials(pw.record, fEffectiveOnly);
}

int SwitchCredentialsByExecutable(const char* szPath, bool fFollowLinks) {
    if (szPath == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: path shall NOT be NULL");
        return 0;
    }
    struct stat st {};
    // Following links takes the owner of the target; otherwise the link's own owner is used.
    if ((fFollowLinks ? stat(szPath, &st) : lstat(szPath, &st)) != 0) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: stat(%s) [%s]", szPath, CredErrorText(errno).c_str());
        return 0;
    }
    PasswordRecord pw;
    if (!LookUp(pw, [&st](auto... args) { return getpwuid_r(st.st_uid, args...); })) return 0;
    if (pw.found == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwuid(%d) [%s]", static_cast<int>(st.st_uid),
               pw.err != 0 ? CredErrorText(pw.err).c_str() : "UID not found");
        return 0;
    }
    // The owner's own group, not the file's; the file's group only decides
    // whether the way back to root stays open.
    return ApplyCredentials(pw.record, IsEffectiveOnlyGroup(st.st_uid, st.st_gid) != 0);
}

// The string forms pass c_str(), which stays valid for the whole call.
int SwitchCredentialsByNameStr(const std::string& user, bool fEffectiveOnly) {
    return SwitchCredentialsByName(user.c_str(), fEffectiveOnly);
}

int SwitchCredentialsByExecutableStr(const std::string& path, bool fFollowLinks) {
    return SwitchCredentialsByExecutable(path.c_str(), fFollowLinks);
}
