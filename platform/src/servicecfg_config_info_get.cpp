/*
 * Appends to the caller's list the strings of one keyed list in a service's merged configuration,
 * where the list is looked up by a single key bit in the key table.
 */
#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_config_info_get";

using namespace platform_detail;
}  // namespace

int ZELMServiceCfgConfigInfoGet(const char* szServ, int nKeyBit, KWORSZLIST** ppList) {
    const SERVICECFG_KEY* row = FindKeyRow(nKeyBit);
    if (szServ == nullptr || ppList == nullptr || *ppList == nullptr || row == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return -1;
    platform::JsonPtr merged(ZELMServiceCfgMergedObjectGet(szServ));
    if (!merged) return -1;
    if (!json_object_is_type(merged.get(), json_type_object)) {
        KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
        return -1;
    }
    json_object* container = merged.get();
    // Without a parent member the list does not exist: the result is 0 and nothing is appended.
    if (row->szParent != nullptr && !json_object_object_get_ex(merged.get(), row->szParent, &container)) return 0;
    if (!json_object_is_type(container, json_type_object)) {
        KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
        return -1;
    }
    // Success is 0, not the item count that ZELMServiceCfgListGetFromArray returns.
    return ZELMServiceCfgListGetFromArray(container, row->szKey, ppList) < 0 ? -1 : 0;
}
