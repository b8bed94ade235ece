#include "ha/ha.h"
#include "ha/util.h"
#include "platform/keyvalue.h"

// 1 only when HA is running and the safe-mode marker file exists; the priority boost lasts for the
// call.
int HAIsSafeMode() {
    ha::PriorityBoost boost;
    return HAIsRunning() == 1 && KWORCFileExist(kHASafeModeMarker) == 1 ? 1 : 0;
}
