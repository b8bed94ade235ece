#include <cstring>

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

}  // namespace platform_detail
