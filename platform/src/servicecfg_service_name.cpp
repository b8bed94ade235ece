#include <syslog.h>

#include <cstring>

#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace platform_detail {

// A name is used as "<directory>/<name>.cfg": a "/" or ".." in it would name
// a file elsewhere, which reads could remove and writes could replace.
const char* ServiceNameFault(const char* szServ) {
    if (szServ == nullptr) return "((void *)0) != szServ";
    if (std::strchr(szServ, '/') != nullptr) return "((void *)0) == strchr(szServ, '/')";
    if (std::strstr(szServ, "..") != nullptr) return "((void *)0) == strstr(szServ, \"..\")";
    return nullptr;
}

bool RefuseServiceName(const char* szServ, const char* source, int line) {
    const char* fault = ServiceNameFault(szServ);
    if (fault == nullptr) return false;
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", source, line, fault, 0);
    KWORCErrSet(ERR_BAD_PARAMETER, source, line);
    return true;
}

}  // namespace platform_detail
