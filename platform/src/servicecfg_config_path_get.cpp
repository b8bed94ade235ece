/*
 * Builds a service's configuration path for one file type as "<type directory>/<name><suffix>". It
 * refuses bad arguments, refused names, unknown types and paths that would not fit.
 */
#include <cstdio>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_config_path_get";
}

int ZELMServiceCfgConfigPathGet(int nType, const char* szServ, char* szPath, int cbPath) {
    const char* failed = szServ == nullptr ? "((void *)0) != szServ"
                         : szPath == nullptr ? "((void *)0) != szPath"
                         : cbPath <= 0       ? "0 < cbPath"
                                             : nullptr;
    if (failed != nullptr) {
        KWOR_BAD_ARGUMENT(failed, 0);
        return -1;
    }
    // The buffer is emptied first, so every later failure leaves an empty string rather than old
    // contents.
    szPath[0] = '\0';
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return -1;
    if (nType < SERVICECFG_BASE || nType > SERVICECFG_RUNTIME) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // snprintf returns the full length: with cbPath 10 and a 20-character path, 20 >= 10 marks the
    // path as cut.
    const int length = std::snprintf(szPath, static_cast<size_t>(cbPath), "%s/%s%s", SERVICECFG_TYPE_DIRS[nType], szServ,
                                     SERVICECFG_SUFFIX);
    // A cut path would name another file.
    if (length < 0 || length >= cbPath) {
        szPath[0] = '\0';
        KWOR_ERR_SET(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    return 0;
}
