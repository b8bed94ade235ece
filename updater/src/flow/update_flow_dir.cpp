// The directory step of the update flow: where the update package is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "text_copy.h"
#include "update_flow_run.h"
#include "updater/result_codes.h"
#include "updater/settings.h"

namespace updater_flow {
namespace {

constexpr char kSourceName[] = "updater";
constexpr char kDefaultPackageDir[] = "/mev@lo";  // below the volume

// The directory part of argument zero, or the volume's "mev@lo" when it has
// no "/". false when it does not fit gszUpdaterDir: a cut path would be
// entered, staged from and cleaned as another directory.
bool UpdaterDirFromArgv0(std::string_view argv0) {
    const size_t slash = argv0.rfind('/');
    if (slash == std::string_view::npos) {
        return UPDTCopyWhole(gszUpdaterDir, std::string(gszVolumePath) + kDefaultPackageDir);
    }
    return UPDTCopyWhole(gszUpdaterDir, argv0.substr(0, slash));
}

bool EnterDir(FlowRun& run) {
    if (!UpdaterDirFromArgv0(run.opts.szArgv0)) {
        KWOR_SYSLOG(LOG_ERR, "fail to chdir, errno = %d, %s", ENAMETOOLONG, std::strerror(ENAMETOOLONG));
        return Fail(run, UPDT_ERR_CHDIR, 'A');
    }
    if (chdir(gszUpdaterDir) != 0) {
        KWOR_SYSLOG(LOG_ERR, "fail to chdir, errno = %d, %s", errno, std::strerror(errno));
        return Fail(run, UPDT_ERR_CHDIR, 'A');
    }
    // Every relative name of the run is relative to this; it must be the
    // whole path or nothing.
    char szCwd[kUpdaterDirSize];
    if (getcwd(szCwd, sizeof szCwd) == nullptr) {
        KWOR_SYSLOG(LOG_ERR, "fail to get current directory, errno = %d, %s", errno, std::strerror(errno));
        gszUpdaterDir[0] = '\0';
        return Fail(run, UPDT_ERR_CHDIR, 'A');
    }
    UPDTCopyCut(gszUpdaterDir, szCwd);
    return true;
}

}  // namespace

DirStep EnterUpdateDir(FlowRun& run) {
    platform_detail::UniqueFd dir(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        KWOR_SYSLOG(LOG_ERR, "fail to open current directory. errno=%d, %s", errno, std::strerror(errno));
        Fail(run, UPDT_ERR_OPEN_CWD, 'A');
        return DirStep::kOpenFailed;
    }
    run.startDir = std::move(dir);
    return EnterDir(run) ? DirStep::kEntered : DirStep::kEnterFailed;
}

}  // namespace updater_flow
