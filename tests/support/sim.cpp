#include "support/sim.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace zelm::test {
namespace {

// InSandbox only checks that this path exists; its content is never read.
constexpr char kMarker[] = "/run/sim/sandbox";
constexpr char kCapture[] = "/run/sim/syslog";
constexpr char kSyncFile[] = "/run/sim/syslog.sync";
// Marks a datagram as a sync request rather than a log line; the nonce follows it.
constexpr char kSyncPrefix[] = "\x01sandbox-sync ";
const std::string kScriptedToolDir = "/run/sim/tools/";

// Sends a sync datagram after everything already queued on /dev/log and
// waits until the sandbox has acknowledged it.
void SyncCapture() {
    // A random value plus the pid keeps nonces apart across processes and calls, so an
    // acknowledgment left in the sync file by an earlier sync cannot pass for this one.
    const std::string nonce = std::to_string(std::random_device{}()) + "-" + std::to_string(getpid());
    const std::string datagram = kSyncPrefix + nonce;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    // The socket is never bound, so no reply can come back on it; the answer arrives only through
    // the sync file.
    ssize_t sent = sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    ASSERT_EQ(sent, static_cast<ssize_t>(datagram.size())) << std::strerror(errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for up to ten seconds; a missing sync file reads as "", which never
    // equals a nonce because a nonce always holds "-".
    while (ReadTextFile(kSyncFile) != nonce) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "system log capture did not answer";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Each step strips a part only when it is recognized, so a line without a header ends up whole in
// message. Example: "<14>Jan  5 10:00:00 updater[12]: done" gives priority 14 (level 6), ident
// "updater" and message "done".
SyslogLine ParseLine(const std::string& raw) {
    SyslogLine line;
    line.raw = raw;
    std::string_view rest = raw;
    if (rest.starts_with("<")) {
        size_t close = rest.find('>');
        if (close != std::string_view::npos) {
            // atoi gives 0 for non-digits, so "<x>" yields priority 0; without a closing '>'
            // priority stays -1 and the '<' stays in the text.
            line.priority = std::atoi(std::string(rest.substr(1, close - 1)).c_str());
            rest.remove_prefix(close + 1);
        }
    }
    // glibc's header: "Mmm dd hh:mm:ss " then "ident[pid]: " or "ident: ".
    if (rest.size() > 16 && rest[3] == ' ' && rest[6] == ' ' && rest[9] == ':') rest.remove_prefix(16);
    // The first ": " ends the ident, so ": " later in the message stays in it; with no ": " at
    // all, ident stays empty and message holds the rest.
    size_t colon = rest.find(": ");
    if (colon != std::string_view::npos) {
        std::string_view ident = rest.substr(0, colon);
        if (size_t bracket = ident.find('['); bracket != std::string_view::npos) ident = ident.substr(0, bracket);
        line.ident = ident;
        rest.remove_prefix(colon + 2);
    }
    line.message = rest;
    return line;
}

}  // namespace

bool InSandbox() {
    return access(kMarker, F_OK) == 0;
}

std::vector<SyslogLine> CapturedSyslog() {
    SyncCapture();
    std::vector<SyslogLine> lines;
    std::ifstream in(kCapture);
    for (std::string raw; std::getline(in, raw);) lines.push_back(ParseLine(raw));
    return lines;
}

void ClearCapturedSyslog() {
    SyncCapture();
    // The temporary stream opened with trunc empties the file and closes at the end of the
    // statement.
    std::ofstream(kCapture, std::ios::trunc);
}

// Searches only the message, so text that appears just in the header or ident is not found.
bool SyslogContains(const std::string& text) {
    for (const auto& line : CapturedSyslog()) {
        if (line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> SyslogMessagesMatching(const std::string& pattern) {
    std::vector<std::string> found;
    // regex_match needs the whole message to match; an invalid pattern makes this constructor
    // throw std::regex_error.
    const std::regex re(pattern);
    for (const auto& line : CapturedSyslog()) {
        if (std::regex_match(line.message, re)) found.push_back(line.message);
    }
    return found;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps the bytes as given; trunc drops any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out << text;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads the same as an empty one.
    if (!in) return "";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void InstallScriptedTool(const std::string& path, const std::string& output, int exitCode) {
    // Scenario files are keyed by the file name alone, so tools of the same name in different
    // directories share them.
    const std::string name = std::filesystem::path(path).filename();
    const std::string scenario = kScriptedToolDir + name;
    WriteTextFile(scenario + ".out", output);
    WriteTextFile(scenario + ".rc", std::to_string(exitCode));
    // Removing the recorded calls and, next, all answers and their counts leaves only the default
    // answer written above.
    std::filesystem::remove(scenario + ".argv");
    std::filesystem::remove(scenario + ".calls");
    SetScriptedAnswers(name, {});
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(ZELM_SIM_TOOLS_DIR "/scripted_tool.sh", path,
                               std::filesystem::copy_options::overwrite_existing);
    // Set explicitly so the copy is executable whatever the source script's mode.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

std::vector<std::string> ScriptedToolCalls(const std::string& name) {
    std::vector<std::string> calls;
    std::ifstream in(kScriptedToolDir + name + ".argv");
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

// Each call is a line holding the argument count, then that many NUL-terminated arguments;
// "2\n-f\0/tmpRoot\0" gives {"-f", "/tmpRoot"}. A count line that is not a number makes stoi
// throw.
std::vector<std::vector<std::string>> ScriptedToolArgv(const std::string& name) {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(kScriptedToolDir + name + ".calls", std::ios::binary);
    for (std::string count; std::getline(in, count);) {
        std::vector<std::string>& call = calls.emplace_back();
        for (int i = std::stoi(count); i > 0; --i) {
            std::string arg;
            if (!std::getline(in, arg, '\0')) {
                ADD_FAILURE() << name << ".calls ends inside a call";
                return calls;
            }
            call.push_back(arg);
        }
    }
    return calls;
}

void SetScriptedAnswers(const std::string& name, const std::vector<ScriptedAnswer>& answers) {
    const std::string scenario = kScriptedToolDir + name;
    std::filesystem::create_directories(kScriptedToolDir);
    // Earlier answers' outputs and counts go with them.
    std::vector<std::filesystem::path> stale;
    // Stale files are collected first and removed after the loop, so the directory is not changed
    // while it is being iterated.
    for (const auto& entry : std::filesystem::directory_iterator(kScriptedToolDir)) {
        const std::string file = entry.path().filename();
        if (file.starts_with(name + ".answer") || file.starts_with(name + ".count")) stale.push_back(entry.path());
    }
    for (const auto& path : stale) std::filesystem::remove(path);
    std::string lines;
    // k starts at 1 so answer files are numbered answer1, answer2, ... in the same order as the
    // lines of .answers.
    for (size_t k = 1; k <= answers.size(); ++k) {
        const ScriptedAnswer& a = answers[k - 1];
        // On a pattern with a newline the function returns here with the old answer files already
        // removed and .answers not rewritten.
        ASSERT_EQ(a.pattern.find('\n'), std::string::npos) << "one answer, one line";
        const std::string times = a.times == ScriptedAnswer::kForGood ? "persistent" : std::to_string(a.times);
        // A non-zero signal overrides exitCode: nth 2, kForGood, signal 9 and pattern "-f *" give
        // the line "2 persistent SIG9 -f *".
        const std::string rc = a.signal != 0 ? "SIG" + std::to_string(a.signal) : std::to_string(a.exitCode);
        lines += std::to_string(a.nth) + " " + times + " " + rc + " " + a.pattern + "\n";
        const std::string answer = scenario + ".answer" + std::to_string(k);
        // An empty output writes no file for that answer.
        if (!a.output.empty()) WriteTextFile(answer + ".out", a.output);
        if (!a.errorOutput.empty()) WriteTextFile(answer + ".err", a.errorOutput);
    }
    WriteTextFile(scenario + ".answers", lines);
}

}  // namespace zelm::test
