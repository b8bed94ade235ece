/*
 * Appends the strings of an object's array member to a caller's list. It skips elements that are
 * not whole strings and any already in the list, so no item is added twice.
 */
#include "platform/errors.h"
#include "servicecfg_internal.h"

namespace {
constexpr char kSourceName[] = "servicecfg_list_get_from_array";

using platform_detail::IsWholeString;
}  // namespace

int ZELMServiceCfgListGetFromArray(json_object* pObj, const char* szKey, KWORSZLIST** ppList) {
    if (pObj == nullptr || szKey == nullptr || ppList == nullptr || *ppList == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    json_object* array = nullptr;
    // A missing member, or one that is not an array, adds nothing and yields 0.
    if (!json_object_object_get_ex(pObj, szKey, &array) || !json_object_is_type(array, json_type_array)) return 0;
    const size_t length = json_object_array_length(array);
    for (size_t i = 0; i < length; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        if (!IsWholeString(element)) continue;
        const char* item = json_object_get_string(element);
        if (KWORCSzListFind(*ppList, item) >= 0) continue;
        if (KWORCSzListAppend(ppList, item) < 0) {
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    // This is the list's total count, items from before the call included.
    return (*ppList)->nItem;
}
