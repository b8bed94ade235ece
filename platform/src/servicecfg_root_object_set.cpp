/*
 * Writes a configuration document as pretty-printed JSON through platform::RewriteFile, first
 * making the file's directory. ZELMServiceCfgRootObjectSet takes a full path, while
 * ZELMServiceCfgRootObjectSetByType derives it from the service name and file type via
 * ZELMServiceCfgConfigPathGet. Both return 0, or -1 with a code recorded where one is known.
 */
#include <libgen.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_root_object_set";
constexpr int kPathBytes = 4095;
constexpr mode_t kFileMode = 0644;
constexpr int kDirectoryMode = 0755;
constexpr int kReplaceNonDirectory = 1;
constexpr int kRootId = 0;

// Makes the file's directory, with its parents, when missing.
bool MakeDirectoryOf(const char* path) {
    // dirname may change the string it is given, so it works on a copy of the path.
    std::string copy;
    try {
        copy = path;
    } catch (const std::bad_alloc&) {
        KWOR_SYSLOG(LOG_ERR, "faild to get dir path [%s]", path);
        return false;
    }
    const char* directory = dirname(copy.data());
    // An EEXIST from ZELMFSMkdirP counts as success, since the directory is already there.
    if (ZELMFSMkdirP(directory, nullptr, kReplaceNonDirectory, kRootId, kRootId, kDirectoryMode) != 0 &&
        errno != EEXIST) {
        const char* errorFile = KWORCErrFileGet();
        KWOR_SYSLOG(LOG_ERR, "ZELMFSMkdirP(%s) failed. [0x%04X %s:%d] (%m)", directory, KWORCErrGet(),
                    errorFile != nullptr ? errorFile : "", KWORCErrLineGet());
        return false;
    }
    return true;
}

// The pretty-printed document: the bytes json_object_to_file_ext writes.
bool WriteDocument(json_object* document, FILE* out) {
    // The text belongs to the document and is freed with it, so it is not freed here.
    const char* text = json_object_to_json_string_ext(document, JSON_C_TO_STRING_PRETTY);
    if (text == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return false;
    }
    const size_t length = std::strlen(text);
    // A short write counts as a failure.
    if (std::fwrite(text, 1, length, out) != length) {
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return false;
    }
    return true;
}

}  // namespace

int ZELMServiceCfgRootObjectSet(const char* szPath, json_object* pObj) {
    const char* failed = szPath == nullptr ? "((void *)0) != szPath" : pObj == nullptr ? "NULL != pObj" : nullptr;
    if (failed != nullptr) {
        KWOR_BAD_ARGUMENT(failed, 0);
        return -1;
    }
    if (!MakeDirectoryOf(szPath)) return -1;
    // The file is the writer's, readable by all, whatever the old file was.
    const platform::FileOwnership ownership{geteuid(), getegid(), kFileMode};
    const platform::RewriteStatus status =
        platform::RewriteFile(szPath, ownership, [pObj](FILE* out) { return WriteDocument(pObj, out); });
    if (status == platform::RewriteStatus::kDone) return 0;
    // When the status maps to ERR_NONE, nothing is set, so a code recorded earlier, such as
    // WriteDocument's, is kept.
    const int code = platform::RewriteErrorCode(status);
    if (code != ERR_NONE) KWOR_ERR_SET(code);
    return -1;
}

int ZELMServiceCfgRootObjectSetByType(const char* szServ, json_object* pObj, int nType) {
    if (szServ == nullptr || pObj == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    char path[kPathBytes];
    // ZELMServiceCfgConfigPathGet refuses bad names and types, so a bad argument fails before any
    // directory is made.
    if (ZELMServiceCfgConfigPathGet(nType, szServ, path, sizeof path) != 0) return -1;
    return ZELMServiceCfgRootObjectSet(path, pObj);
}
