// The analysis step of the update flow, by kind of update.
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "update_flow_run.h"
#include "updater/package_analysis.h"
#include "updater/settings.h"

namespace updater_flow {
namespace {
constexpr char kSourceName[] = "updater";
}  // namespace

bool AnalysePackage(FlowRun& run) {
    if (run.IsFullUpdate()) {
        const int result = CheckPackageSize(gfNetworkInstall, &run.patch);
        const int error = errno;
        if (result == 0) return true;
        KWOR_SYSLOG(LOG_ERR, "fail to analyze, error = %d, %s", result, std::strerror(error));
        return Fail(run, result, 'A');
    }
    if (run.opts.fSmallUpdate) return CheckSmallUpdate(run);
    return true;  // a group update brings no version to check
}

}  // namespace updater_flow
