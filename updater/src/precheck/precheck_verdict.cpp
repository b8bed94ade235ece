/*
 * Writes the verdict file the user interface reads, with both keys in one platform::RewriteFile
 * call. Every failure sets the error state, logs, and returns false.
 */
#include "precheck_verdict.h"

#include <cstdio>
#include <optional>
#include <string>

#include "err_state_log.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"

namespace {
constexpr char kSourceName[] = "updater_util";
}  // namespace

namespace updater_detail {

bool WriteVerdict(bool fCanContinue, std::string_view reason) {
    // A CR or LF in the reason would start another key line in the file, so the reason is refused
    // with ERR_BAD_PARAMETER before anything is written.
    if (reason.find_first_of("\r\n") != std::string_view::npos) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        KWOR_SYSLOG(LOG_ERR, "Failed to set key value " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
        return false;
    }
    const std::string content =
        std::string("can_continue=") + (fCanContinue ? "yes" : "no") + "\nreason=" + std::string(reason) + "\n";
    // The writer reports success only when every byte of the content was written.
    const platform::RewriteStatus status = platform::RewriteFile(kVerdictFile, std::nullopt, [&](FILE* out) {
        return std::fwrite(content.data(), 1, content.size(), out) == content.size();
    });
    if (status == platform::RewriteStatus::kDone) return true;
    const int code = platform::RewriteErrorCode(status);
    // A status with no mapped code still records ERR_WRITE_FAILED, so the error state never reads
    // as none after a failure.
    KWOR_ERR_SET(code != ERR_NONE ? code : ERR_WRITE_FAILED);
    KWOR_SYSLOG(LOG_ERR, "Failed to set key value " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
    return false;
}

}  // namespace updater_detail
