#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_config_info_set";

using namespace platform_detail;
using platform::JsonPtr;

// The object that holds the row's key: its parent member, made anew when it
// is missing or not an object, or the document itself. NULL when out of memory.
json_object* ContainerOf(json_object* document, const SERVICECFG_KEY& row) {
    if (row.szParent == nullptr) return document;
    json_object* parent = nullptr;
    if (json_object_object_get_ex(document, row.szParent, &parent) && json_object_is_type(parent, json_type_object)) {
        return parent;
    }
    json_object_object_del(document, row.szParent);
    JsonPtr fresh(json_object_new_object());
    if (!fresh || json_object_object_add(document, row.szParent, fresh.get()) != 0) return nullptr;
    return fresh.release();
}

// A new array of new strings, one per item in list order, or NULL.
JsonPtr ArrayOf(const KWORSZLIST& list) {
    JsonPtr array(json_object_new_array());
    if (!array) return nullptr;
    for (int i = 0; i < list.nItem; ++i) {
        JsonPtr item(json_object_new_string(list.rgszItem[i]));
        if (!item || json_object_array_add(array.get(), item.get()) != 0) return nullptr;
        item.release();
    }
    return array;
}

}  // namespace

int ZELMServiceCfgConfigInfoSet(const char* szServ, int nKeyBit, const KWORSZLIST* pList) {
    const SERVICECFG_KEY* row = FindKeyRow(nKeyBit);
    if (szServ == nullptr || row == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    if (ZELM_SERVICE_NAME_REFUSED(szServ)) return -1;
    // The file of the key's type alone: the merged view would copy the other
    // files' members into it.
    JsonPtr document(ZELMServiceCfgRootObjectGet(szServ, row->nType));
    if (!document) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get json object for set service config info");
        return -1;
    }
    if (!json_object_is_type(document.get(), json_type_object)) {
        KWOR_ERR_SET(ERR_BAD_SERVICE_CONFIG);
        return -1;
    }
    json_object* container = ContainerOf(document.get(), *row);
    if (container == nullptr) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    json_object_object_del(container, row->szKey);
    if (pList != nullptr && pList->nItem > 0) {
        JsonPtr array = ArrayOf(*pList);
        if (!array || json_object_object_add(container, row->szKey, array.get()) != 0) {
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
        array.release();
    }
    return ZELMServiceCfgRootObjectSetByType(szServ, document.get(), row->nType);
}
