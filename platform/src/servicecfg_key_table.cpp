#include "servicecfg_internal.h"

const SERVICECFG_KEY* ZELMIServiceCfgKeyTableGet() {
    return SERVICECFG_KEY_TABLE;
}

namespace platform_detail {

// A bit names one list: a mask would mix lists on reading and write several
// files at once on setting.
const SERVICECFG_KEY* FindKeyRow(int nKeyBit) {
    for (const SERVICECFG_KEY* row = SERVICECFG_KEY_TABLE; row->nKeyBit != 0; ++row) {
        if (row->nKeyBit == nKeyBit) return row;
    }
    return nullptr;
}

}  // namespace platform_detail
