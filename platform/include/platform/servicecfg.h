// System services and their JSON descriptions.
//
// A service is described by up to three files named after it: the base file
// (required, checked against SERVICECFG_RULES), an override file and a
// runtime file (both optional). The merged view is the base object with each
// top-level member of the override, then of the runtime file, put in place of
// the base's member of the same name: members are replaced whole.
//
// Service names stay inside their directories: a name holding "/" or ".." is
// refused. Every JSON document handed out belongs to the caller, who releases
// it with json_object_put (or platform::JsonPtr). Nothing is cached: every
// query reads the files again, every write replaces one whole file.
#pragma once

#include <json-c/json.h>

#include <iterator>
#include <memory>

#include "platform/szlist.h"

// Configuration types: which of a service's three files.
enum : int {
    SERVICECFG_BASE = 0,      // required; holds a JSON object that passes the rules
    SERVICECFG_OVERRIDE = 1,  // optional; not JSON reads as {}, JSON other than an object is removed
    SERVICECFG_RUNTIME = 2,   // as the override file
};

inline constexpr char SERVICECFG_BASE_DIR[] = "/usr/zelm/etc/zelmservice.d";
inline constexpr char SERVICECFG_OVERRIDE_DIR[] = "/usr/zelm/etc/zelmservice.override";
inline constexpr char SERVICECFG_RUNTIME_DIR[] = "/run/zelmservice/service";
// Where enumeration moves base files that fail the rules.
inline constexpr char SERVICECFG_ERROR_DIR[] = "/usr/zelm/etc/zelmservice.d/error";
inline constexpr char SERVICECFG_SUFFIX[] = ".cfg";

// The file of each type: "<directory>/<service>.cfg", indexed by type.
inline constexpr const char* SERVICECFG_TYPE_DIRS[] = {SERVICECFG_BASE_DIR, SERVICECFG_OVERRIDE_DIR,
                                                       SERVICECFG_RUNTIME_DIR};

// JSON types as json-c numbers them; the rules store these numbers.
inline constexpr int SERVICECFG_JSON_OBJECT = 4;
inline constexpr int SERVICECFG_JSON_ARRAY = 5;
inline constexpr int SERVICECFG_JSON_STRING = 6;
static_assert(SERVICECFG_JSON_OBJECT == static_cast<int>(json_type_object));
static_assert(SERVICECFG_JSON_ARRAY == static_cast<int>(json_type_array));
static_assert(SERVICECFG_JSON_STRING == static_cast<int>(json_type_string));

struct SERVICECFG_RULE {
    const char* szKey;
    const char* szParent;  // NULL: a top-level member
    int nType;             // SERVICECFG_JSON_*
    int fOptional;
};

// The rules of a base file, checked in this order; the first failing rule ends the check.
inline constexpr SERVICECFG_RULE SERVICECFG_RULES[] = {
    {"service_name", nullptr, SERVICECFG_JSON_STRING, 1},
    {"user_controllable", nullptr, SERVICECFG_JSON_STRING, 1},
    {"support_one_click_enable", nullptr, SERVICECFG_JSON_STRING, 1},
    {"auto_start", nullptr, SERVICECFG_JSON_STRING, 0},
    {"volume", "required_resource", SERVICECFG_JSON_ARRAY, 1},
    {"share", "required_resource", SERVICECFG_JSON_ARRAY, 1},
    {"custom", "required_resource", SERVICECFG_JSON_ARRAY, 1},
    {"init_job_map", nullptr, SERVICECFG_JSON_OBJECT, 0},
    {"upstart", "init_job_map", SERVICECFG_JSON_ARRAY, 0},
    {"sysv", "init_job_map", SERVICECFG_JSON_ARRAY, 1},
    {"required_zelmservice", nullptr, SERVICECFG_JSON_ARRAY, 1},
    {"conflict_zelmservice", nullptr, SERVICECFG_JSON_ARRAY, 1},
    {"firewall_section_map", nullptr, SERVICECFG_JSON_ARRAY, 1},
    {"status_hook", nullptr, SERVICECFG_JSON_STRING, 1},
    {"start_hook", nullptr, SERVICECFG_JSON_STRING, 1},
    {"stop_hook", nullptr, SERVICECFG_JSON_STRING, 1},
    {"restart_hook", nullptr, SERVICECFG_JSON_STRING, 1},
    {"reload_hook", nullptr, SERVICECFG_JSON_STRING, 1},
    {"display_name", nullptr, SERVICECFG_JSON_STRING, 1},
    {"skip_bootup_check", nullptr, SERVICECFG_JSON_STRING, 1},
    {"request_service", nullptr, SERVICECFG_JSON_ARRAY, 1},
    {"set_start_on_bootup", nullptr, SERVICECFG_JSON_STRING, 1},
    {"set_stop_on_bootup", nullptr, SERVICECFG_JSON_STRING, 1},
};
static_assert(std::size(SERVICECFG_RULES) == 23);

// Key bits of the string lists that can be read and written one by one. A
// call names exactly one of them.
enum : int {
    SERVICECFG_KEY_VOLUME = 1,
    SERVICECFG_KEY_SHARE = 2,
    SERVICECFG_KEY_UPSTART = 4,
    SERVICECFG_KEY_SYSV = 8,
    SERVICECFG_KEY_REQUIRED_SERVICE = 16,
    SERVICECFG_KEY_CONFLICT_SERVICE = 32,
    SERVICECFG_KEY_FIREWALL_SECTION = 64,
    SERVICECFG_KEY_CUSTOM = 128,
    SERVICECFG_KEY_REQUEST_SERVICE = 256,
};

struct SERVICECFG_KEY {
    int nKeyBit;
    const char* szKey;
    const char* szParent;  // NULL: a top-level member
    int nType;             // the file a write changes
};

// Ended by a row of zeros. The top-level "custom" here is not the "custom"
// inside "required_resource" that the rules know: the two never mix.
inline constexpr SERVICECFG_KEY SERVICECFG_KEY_TABLE[] = {
    {SERVICECFG_KEY_VOLUME, "volume", "required_resource", SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_SHARE, "share", "required_resource", SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_CUSTOM, "custom", nullptr, SERVICECFG_RUNTIME},
    {SERVICECFG_KEY_UPSTART, "upstart", "init_job_map", SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_SYSV, "sysv", "init_job_map", SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_REQUIRED_SERVICE, "required_zelmservice", nullptr, SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_CONFLICT_SERVICE, "conflict_zelmservice", nullptr, SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_FIREWALL_SECTION, "firewall_section_map", nullptr, SERVICECFG_OVERRIDE},
    {SERVICECFG_KEY_REQUEST_SERVICE, "request_service", nullptr, SERVICECFG_OVERRIDE},
    {0, nullptr, nullptr, 0},
};
static_assert(std::size(SERVICECFG_KEY_TABLE) == 10);

// Run-key states of a service, from its "auto_start" and "pause" members.
enum : int {
    SERVICECFG_RUNKEY_ENABLED = 1,   // "auto_start" "yes", "pause" not "yes"
    SERVICECFG_RUNKEY_DISABLED = 2,  // "auto_start" "no"
    SERVICECFG_RUNKEY_PAUSED = 3,    // "auto_start" "pause", or both "yes"
};

// SERVICECFG_KEY_TABLE.
const SERVICECFG_KEY* ZELMIServiceCfgKeyTableGet();

// Prints the path of the type's file into szPath (cbPath bytes). 0, or -1
// (ERR_BUFFER_TOO_SMALL with szPath emptied when the path does not fit).
int ZELMServiceCfgConfigPathGet(int nType, const char* szServ, char* szPath, int cbPath);

// The document of one file, with the rules of its type, or NULL.
json_object* ZELMServiceCfgRootObjectGet(const char* szServ, int nType);

// The merged configuration, or NULL when there is no valid base file.
json_object* ZELMServiceCfgMergedObjectGet(const char* szServ);

// Puts every top-level member of pOverlay in place of pBase's member of the
// same name; does nothing unless both are JSON objects.
void ZELMIServiceCfgObjectMerge(json_object* pOverlay, json_object* pBase);

// 0 when the file holds a JSON object that passes SERVICECFG_RULES; -1 with
// ERR_BAD_SERVICE_CONFIG when it does not, or with ERR_FILE_NOT_FOUND (it
// does not exist) or ERR_SYSCALL_FAILED when it could not be read.
int ZELMServiceCfgValidate(const char* szPath);

// Appends each string element of the array member szKey of pObj that the
// list does not hold yet. The list's item count, 0 when the member is missing
// or not an array, or -1.
int ZELMServiceCfgListGetFromArray(json_object* pObj, const char* szKey, KWORSZLIST** ppList);

// Appends the strings of the key's list in the merged configuration. 0, or -1.
int ZELMServiceCfgConfigInfoGet(const char* szServ, int nKeyBit, KWORSZLIST** ppList);

// Replaces the key's list in the file of the key's type; an empty or NULL
// list removes the key (its parent stays). 0, or -1.
int ZELMServiceCfgConfigInfoSet(const char* szServ, int nKeyBit, const KWORSZLIST* pList);

// Copies the top-level string member szKey of the merged configuration into
// szOut (cut to cbOut - 1 characters). 1 found, 0 absent, -1 error.
int ZELMServiceCfgStringValueGet(const char* szServ, const char* szKey, char* szOut, int cbOut);

// Replaces the file with the pretty-printed document, mode 0644, owned by the
// process's effective user and group. 0, or -1 with the old file untouched.
int ZELMServiceCfgRootObjectSet(const char* szPath, json_object* pObj);
int ZELMServiceCfgRootObjectSetByType(const char* szServ, json_object* pObj, int nType);

// Appends the full paths of the valid base files; moves the files that fail
// the rules into SERVICECFG_ERROR_DIR. 0, or -1.
int ZELMServiceCfgEnum(KWORSZLIST** ppList);

// Appends the names of all services (valid base files). 0, or -1.
int ZELMServiceEnum(KWORSZLIST** ppList);

// 1 when the service's "is_package" is exactly "yes"; 0 otherwise or on failure.
int ZELMServiceIsPackage(const char* szService);

// Stores the run key (SERVICECFG_RUNKEY_*) of the service. 0, or -1.
int ZELMServiceCfgServiceRunkeyGet(const char* szService, int* pnState);

// 1 when the run key is enabled or paused; 0 otherwise or on failure.
int ZELMServiceIsEnabled(const char* szService);

namespace platform {

struct JsonRelease {
    void operator()(json_object* object) const noexcept { json_object_put(object); }
};
// Owns one reference to a JSON value.
using JsonPtr = std::unique_ptr<json_object, JsonRelease>;

}  // namespace platform
