#include "update_flow_run.h"
#include "updater/progress.h"
#include "updater/settings.h"

namespace updater_flow {

bool FlowRun::IsGroupUpdate() const {
    return gfGroupUpdate != 0;
}

bool FlowRun::IsFullUpdate() const {
    return !opts.fSmallUpdate && !IsGroupUpdate();
}

bool Fail(FlowRun& run, int code, char phase) {
    run.result = code;
    run.phase = phase;
    return false;
}

void Progress(FlowRun& run, char phase, int value) {
    run.phase = phase;
    UPDTSetProgress(phase, value);
}

}  // namespace updater_flow
