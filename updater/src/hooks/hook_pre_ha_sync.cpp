#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "ha/ha.h"
#include "platform/errors.h"
#include "platform/file_ptr.h"
#include "platform/line_reader.h"
#include "platform/proc.h"
#include "platform/shared_path.h"
#include "updater/hooks.h"

namespace {

constexpr char kSourceName[] = "updater_hook_pre_lib";

constexpr char kHaPackageInfo[] = "/var/packages/Pairvane/INFO";
constexpr char kZelmha[] = "/usr/zelm/zelmha/sbin/zelmha";
constexpr char kEventScript[] = "/tmp/ha/handle_ais.sh";
constexpr char kSed[] = "/bin/sed";
constexpr char kRsync[] = "/usr/bin/rsync";
constexpr char kCrmNode[] = "/bin/crm_node";
constexpr char kUpdateMessage[] = "UPDT_PRE";
constexpr char kHandlerLabel[] = "\"UPDT_PRE\")";
constexpr size_t kStatusWordMax = 63;
constexpr size_t kArgumentSize = 1024;  // every formatted argument, its NUL included

// The handler the peer runs on "UPDT_PRE": wait until an update is under
// way there and the cluster shows the peer standby, then keep its busy
// marker away until the cluster shows it online again. Inserted by sed's
// i command before every line holding the "STRUCT  " case label; "\n"
// separates the lines and "\\" stands for one backslash in the script.
constexpr std::string_view kHandlerLines[] = {
    R"sh("UPDT_PRE"))sh",
    R"sh(log "[UPDT_PRE]")sh",
    R"sh({)sh",
    R"sh(while [ 1 ]; do)sh",
    R"sh(if [ -f /vaza@rezadiz.are ] || [ -f /mev@lo_passv.pat ] && [ "$(/bin/crm status | grep standby | grep "\\<$($HA_PREFIX/sbin/zelmha --local-name)\\>")" ]; then)sh",
    R"sh(break)sh",
    R"sh(fi)sh",
    R"sh(sleep 1)sh",
    R"sh(done)sh",
    R"sh(count=0)sh",
    R"sh(while [ 1 ]; do)sh",
    R"sh(if [ -f /tmp/ha/ha_remote_busy ]; then)sh",
    R"sh(/bin/rm /tmp/ha/ha_remote_busy)sh",
    R"sh(fi)sh",
    R"sh(if [ $count -ge 10 ]; then)sh",
    R"sh(if [ "$(/bin/crm status | grep Online | grep "\\<$($HA_PREFIX/sbin/zelmha --local-name)\\>")" ]; then)sh",
    R"sh(break)sh",
    R"sh(fi)sh",
    R"sh(count=0)sh",
    R"sh(else)sh",
    R"sh(count=$(( count + 1 )))sh",
    R"sh(sleep 1)sh",
    R"sh(fi)sh",
    R"sh(done)sh",
    R"sh(}&)sh",
    R"sh(;;)sh",
};
constexpr std::string_view kHandlerAddress = R"(/"STRUCT  ")/ i )";
constexpr std::string_view kLineSeparator = R"(\n)";

consteval size_t HandlerExpressionLength() {
    size_t length = kHandlerAddress.size();
    for (const std::string_view line : kHandlerLines) length += line.size() + kLineSeparator.size();
    return length - kLineSeparator.size();
}

struct HandlerExpression {
    char text[HandlerExpressionLength() + 1] = {};
};

consteval HandlerExpression BuildHandlerExpression() {
    HandlerExpression expression;
    size_t at = 0;
    const auto append = [&](std::string_view part) {
        for (const char c : part) expression.text[at++] = c;
    };
    append(kHandlerAddress);
    for (size_t i = 0; i < std::size(kHandlerLines); ++i) {
        if (i > 0) append(kLineSeparator);
        append(kHandlerLines[i]);
    }
    return expression;
}

// The sed expression, made once when the program is compiled.
constexpr HandlerExpression kHandlerExpression = BuildHandlerExpression();
static_assert(HandlerExpressionLength() == 561);
static_assert(std::size(kHandlerLines) == 26);

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

enum class Word { kNone, kRead, kTooLong };

// The next blank-delimited word of the stream, as scanf's "%s" reads it,
// but never cut: a word longer than `maxChars` is kTooLong with its first
// `maxChars` characters.
Word ReadWord(FILE* stream, size_t maxChars, std::string* pWord) {
    pWord->clear();
    int c;
    while ((c = std::fgetc(stream)) != EOF && IsBlank(static_cast<char>(c))) {
    }
    for (; c != EOF && !IsBlank(static_cast<char>(c)); c = std::fgetc(stream)) {
        if (pWord->size() == maxChars) return Word::kTooLong;
        pWord->push_back(static_cast<char>(c));
    }
    return pWord->empty() ? Word::kNone : Word::kRead;
}

platform_detail::PipePtr StartZelmha(const char* szOption) {
    return platform_detail::PipePtr(KWORCProcPopen(kZelmha, "r", szOption, nullptr));
}

// The peer's replication address: the first line of the tool's output
// without its line end; empty when there is none, or when it holds a blank
// or a control character, or does not fit an argument.
std::string ReadRemoteAddress(FILE* stream) {
    platform_detail::LineReader lines(stream);
    if (!lines.Next()) return "";
    std::string_view address = lines.Raw();
    if (address.ends_with('\n')) address.remove_suffix(1);
    if (address.ends_with('\r')) address.remove_suffix(1);
    if (address.size() >= kArgumentSize) return "";
    for (const char c : address) {
        if (IsBlank(c) || std::iscntrl(static_cast<unsigned char>(c)) != 0) return "";
    }
    return std::string(address);
}

// `value` between `szPrefix` and `szSuffix` as one argument, or "" when it
// would not fit the argument buffer: an argument is never passed cut short.
std::string FormatArgument(const char* szPrefix, const std::string& value, const char* szSuffix) {
    std::string argument = szPrefix + value + szSuffix;
    return argument.size() < kArgumentSize ? argument : "";
}

// The event script, when it may be edited and sent to the peer: this runs
// as root and the peer runs what it gets as root, so only a script of root's
// in a "/tmp/ha" of root's will do (each refusal has its line).
platform_detail::FilePtr OpenEventScript() {
    if (!platform::TrustSharedDirectory(kHADir)) return nullptr;
    return platform::OpenSharedStream(kEventScript);
}

// A script that already has the handler (a second sync) is left as it is:
// another edit would insert a second copy.
bool HandlerInstalled(FILE* script) {
    platform_detail::LineReader lines(script);
    while (lines.Next()) {
        if (lines.Raw().find(kHandlerLabel) != std::string_view::npos) return true;
    }
    return false;
}

// Inserts the handler; false only when sed could not be run. A sed that ran
// and exited non-zero leaves the script as it was, and the sync goes on.
bool InsertHandler() {
    const int status = KWORCExec(kSed, "-i", kHandlerExpression.text, kEventScript, nullptr);
    if (status > 0) KWOR_SYSLOG(LOG_WARNING, "sed exited with status %d on %s", status, kEventScript);
    return status >= 0;
}

bool HaSyncNeeded() {
    return HAIsRunning() == 1 && HAIsRoleActive() == 1 && access(kHaPackageInfo, F_OK) != 0;
}

}  // namespace

int UPDTPreHookHASync() try {
    if (!HaSyncNeeded()) return 0;

    platform_detail::PipePtr stream = StartZelmha("--status");
    std::string status;
    const Word statusRead = stream ? ReadWord(stream.get(), kStatusWordMax, &status) : Word::kNone;
    if (statusRead == Word::kNone) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get HA status");
        return -1;
    }
    if (statusRead == Word::kTooLong || status != "healthy") {
        KWOR_SYSLOG(LOG_ERR, "HA is not healthy(%s), skip run pre hook", status.c_str());
        return 0;
    }

    stream = StartZelmha("--remote-name");
    std::string remoteName;
    if (!stream || ReadWord(stream.get(), kArgumentSize - 1, &remoteName) != Word::kRead) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get remote host name");
        return -1;
    }

    stream = StartZelmha("--remote-drbdip");
    const std::string remoteAddress = stream ? ReadRemoteAddress(stream.get()) : "";
    if (remoteAddress.empty()) {
        KWOR_SYSLOG(LOG_ERR, "Failed to get remote drbd ip");
        return -1;
    }

    const platform_detail::FilePtr script = OpenEventScript();
    if (!script || (!HandlerInstalled(script.get()) && !InsertHandler())) {
        KWOR_SYSLOG(LOG_ERR, "Failed to sed file: %s", kEventScript);
        return -1;
    }

    const std::string destination = FormatArgument("root@", remoteAddress, "::zelmha_root");
    if (destination.empty() ||
        KWORCProcExecl(kRsync, KWOR_EXEC_FLAGS, "--port=874", "-ltsRcp",
                       "--password-file=/kfn/pyjo/cksgls/mqe/dhllxlyh/yiash.wd", kEventScript, destination.c_str(),
                       nullptr) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to sync the updated handle ais file to remote");
        return -1;
    }

    const std::string node = FormatArgument("--node=", remoteName, "");
    const std::string message = FormatArgument("--mesg=", kUpdateMessage, "");
    if (node.empty() || KWORCExec(kCrmNode, node.c_str(), message.c_str(), nullptr) != 0) {
        KWOR_SYSLOG(LOG_ERR, "Failed to send ais to remote");
        return -1;
    }
    return 0;
} catch (const std::bad_alloc&) {
    // Only the words and arguments read or made here are allocated.
    KWOR_SYSLOG(LOG_ERR, "out of memory");
    return -1;
}
