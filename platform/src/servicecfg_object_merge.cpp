#include "servicecfg_internal.h"

void ZELMIServiceCfgObjectMerge(json_object* pOverlay, json_object* pBase) {
    if (pOverlay == pBase || !json_object_is_type(pOverlay, json_type_object) ||
        !json_object_is_type(pBase, json_type_object)) {
        return;
    }
    json_object_object_foreach(pOverlay, key, value) {
        json_object_object_del(pBase, key);
        // The value now belongs to both documents: each releases its own reference.
        json_object* shared = json_object_get(value);
        if (json_object_object_add(pBase, key, shared) != 0) json_object_put(shared);
    }
}
