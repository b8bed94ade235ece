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

constexpr long kDefaultLookupBufferSize = 16384;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using LookupBuffer = std::unique_ptr<char, FreeDeleter>;

long LookupBufferSize() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return size == -1 ? kDefaultLookupBufferSize : size;
}

LookupBuffer AllocateLookupBuffer(long size) {
    LookupBuffer buffer(static_cast<char*>(std::malloc(static_cast<size_t>(size))));
    if (!buffer) syslog(LOG_AUTH | LOG_ERR, "ERROR: malloc(%ld) [%s]", size, CredErrorText(errno).c_str());
    return buffer;
}

}  // namespace

int SwitchCredentialsByName(const char* szUser, bool fEffectiveOnly) {
    if (szUser == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwnam(%s) [%s]", "(null)", CredErrorText(EINVAL).c_str());
        return 0;
    }
    const long size = LookupBufferSize();
    LookupBuffer buffer = AllocateLookupBuffer(size);
    if (!buffer) return 0;
    struct passwd record {};
    struct passwd* found = nullptr;
    const int err = getpwnam_r(szUser, &record, buffer.get(), static_cast<size_t>(size), &found);
    if (found == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwnam(%s) [%s]", szUser,
               err != 0 ? CredErrorText(err).c_str() : "Name not found");
        return 0;
    }
    return ApplyCredentials(record, fEffectiveOnly);
}

int SwitchCredentialsByExecutable(const char* szPath, bool fFollowLinks) {
    if (szPath == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: path shall NOT be NULL");
        return 0;
    }
    struct stat st {};
    if ((fFollowLinks ? stat(szPath, &st) : lstat(szPath, &st)) != 0) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: stat(%s) [%s]", szPath, CredErrorText(errno).c_str());
        return 0;
    }
    const long size = LookupBufferSize();
    LookupBuffer buffer = AllocateLookupBuffer(size);
    if (!buffer) return 0;
    struct passwd record {};
    struct passwd* found = nullptr;
    const int err = getpwuid_r(st.st_uid, &record, buffer.get(), static_cast<size_t>(size), &found);
    if (found == nullptr) {
        syslog(LOG_AUTH | LOG_ERR, "ERROR: getpwuid(%d) [%s]", static_cast<int>(st.st_uid),
               err != 0 ? CredErrorText(err).c_str() : "UID not found");
        return 0;
    }
    // The owner's own group, not the file's; the file's group only decides
    // whether the way back to root stays open.
    return ApplyCredentials(record, IsEffectiveOnlyGroup(st.st_uid, st.st_gid) != 0);
}

int SwitchCredentialsByNameStr(const std::string& user, bool fEffectiveOnly) {
    return SwitchCredentialsByName(user.c_str(), fEffectiveOnly);
}

int SwitchCredentialsByExecutableStr(const std::string& path, bool fFollowLinks) {
    return SwitchCredentialsByExecutable(path.c_str(), fFollowLinks);
}
