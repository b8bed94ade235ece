// Credential switching for a process that runs as root: take the identity of
// a user (by name, by record, or as the owner of a program file), completely
// (real, effective and saved ids) or effective-only (root stays real and saved,
// so the process can come back). The Reset forms come back to root first.
// Every function returns 1 on success and 0 on failure; failures are logged to
// the authorization facility with lines that begin "ERROR: ".
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <string>

int InitGroupsOfUser(const char* szUser, gid_t gid);
int SetEffectiveCredentials(uid_t uid, gid_t gid);

// The switch to a program file's owner is effective-only exactly when the
// file's group is 1.
int IsEffectiveOnlyGroup(uid_t uid, gid_t gid);

int ApplyCredentials(struct passwd pw, bool fEffectiveOnly);
int SwitchCredentialsByName(const char* szUser, bool fEffectiveOnly);
int SwitchCredentialsByExecutable(const char* szPath, bool fFollowLinks);
int ResetCredentials(struct passwd pw, bool fEffectiveOnly);
int ResetCredentialsByName(const char* szUser, bool fEffectiveOnly);
int ResetCredentialsByExecutable(const char* szPath, bool fFollowLinks);

int SwitchCredentialsByNameStr(const std::string& user, bool fEffectiveOnly);
int SwitchCredentialsByExecutableStr(const std::string& path, bool fFollowLinks);
int ResetCredentialsByNameStr(const std::string& user, bool fEffectiveOnly);
int ResetCredentialsByExecutableStr(const std::string& path, bool fFollowLinks);
