// Shared by the service configuration sources: reading a file into a
// document, the rule check on a parsed document, the service-name check and
// the key-table lookup.
#pragma once

#include <json-c/json.h>

#include <cstring>

#include "platform/errors.h"
#include "platform/servicecfg.h"

namespace platform_detail {

enum class JsonReadStatus {
    kParsed,      // document holds the file's JSON value
    kNotJson,     // the whole file was read and is not JSON
    kUnreadable,  // it could not be opened or read; error holds errno
};

struct JsonRead {
    platform::JsonPtr document;
    JsonReadStatus status = JsonReadStatus::kUnreadable;
    int error = 0;
};

// Reads the whole file and parses it as json_object_from_file would (the
// first value counts, what follows it is ignored), telling a file that could
// not be read from one that is not JSON.
JsonRead ReadJsonFile(const char* path);

// Checks a read base file: 0, or -1 with the code recorded (a failed rule or
// a file that is not JSON: ERR_BAD_SERVICE_CONFIG). Logs what failed.
int CheckBaseFile(const JsonRead& read, const char* path);

// The row of SERVICECFG_KEY_TABLE whose bit equals nKeyBit, or NULL (0 and
// combinations of bits match no row).
const SERVICECFG_KEY* FindKeyRow(int nKeyBit);

// The failed condition that makes szServ no service name (NULL, or a name
// that would leave its directory), or NULL for a usable name.
const char* ServiceNameFault(const char* szServ);

// A JSON string that a C string holds whole: one with a zero byte ("\u0000")
// would be read cut short, as another string.
inline bool IsWholeString(json_object* value) {
    return json_object_is_type(value, json_type_string) &&
           static_cast<size_t>(json_object_get_string_len(value)) == std::strlen(json_object_get_string(value));
}

// The top-level string member szKey of a merged configuration, as
// ZELMServiceCfgStringValueGet gives it: 1 copied, 0 absent, -1 error.
int StringMemberGet(json_object* merged, const char* szKey, char* szOut, int cbOut);

}  // namespace platform_detail

// Refuses a service name that ServiceNameFault finds fault with, as an
// argument check of the calling file. True when refused.
#define ZELM_SERVICE_NAME_REFUSED(szServ)                                        \
    [&] {                                                                        \
        const char* fault = platform_detail::ServiceNameFault(szServ);           \
        if (fault != nullptr) KWOR_BAD_ARGUMENT(fault, 0);                       \
        return fault != nullptr;                                                 \
    }()
