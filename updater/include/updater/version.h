// Version records of the installed system and of an update package, and the
// rules that decide whether an update from the one to the other may go on.
// Failures carry a result code (updater/result_codes.h) in *pErr.
#pragma once

#include <cstdint>

// The installed system ("/etc.defaults/VERSION" and "zelminfo.conf" below a root).
struct UPDT_SYS_VERSION {
    int32_t major;
    int32_t minor;
    int32_t version;  // major * 100 + minor % 100
    int32_t build;
    int32_t buildphase;
    char productversion[33];
    char unique[129];  // model identifier
    char os_name[9];
};

// An update package (its "VERSION" file). Sizes in kilobytes.
struct UPDT_PATCH_VERSION {
    char unique[129];
    char productversion[33];
    int32_t major;
    int32_t minor;
    int32_t buildphase;
    int32_t build;
    int32_t version;  // major * 100 + minor % 100
    int64_t extractsize;
    int64_t packageextractsize;
    int64_t indexdbextractsize;
    int64_t zelmhdpackimgextractsize;
};

// szRoot "/" for the running system, "/tmpRoot" for the one on disk.
// 0, or -1 with UPDT_ERR_SYS_VERSION or UPDT_ERR_SYS_UNIQUE in *pErr
// (*pErr untouched when an argument is NULL).
int UPDTGetSysVersion(const char* szRoot, UPDT_SYS_VERSION* pSys, int* pErr);

// szDir: the update directory. 0, or -1 with UPDT_ERR_PATCH_VERSION or
// UPDT_ERR_PATCH_UNIQUE in *pErr (*pErr untouched when an argument is NULL).
int UPDTGetPatchVersion(const char* szDir, UPDT_PATCH_VERSION* pPatch, int* pErr);

// 0 when the update may go on; -1 with UPDT_ERR_MAJOR_TOO_OLD,
// UPDT_ERR_INSTALLED_TOO_OLD or UPDT_ERR_BUILD_NOT_NEWER
// in *pErr. fAllowSame accepts a package of the installed build.
int UPDTCheckVersion(const UPDT_SYS_VERSION* pSys, const UPDT_PATCH_VERSION* pPatch, int fNetworkInstall,
                     int fAllowSame, int* pErr);

// 1 when dotted version text a is higher than b, -1 when lower, 0 when equal
// or when either is NULL. "alpha" < "beta" < "rc" < 0 within a field.
int UPDTCompareVersion(const char* a, const char* b);
