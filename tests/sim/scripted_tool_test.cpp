// The scripted stand-in for the appliance's programs: answers chosen by the
// arguments and the count of matching calls, and the exact record of calls.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/sim.h"

namespace {

using zelm::test::InstallScriptedTool;
using zelm::test::ScriptedAnswer;
using zelm::test::ScriptedToolArgv;
using zelm::test::ScriptedToolCalls;
using zelm::test::SetScriptedAnswers;

constexpr char kTool[] = "/usr/zelm/bin/zelmtool";

// status is the exit status, or -1 when the tool did not exit normally; out is its standard output
// only, since standard error is not redirected.
struct Result {
    int status;
    std::string out;
};

// Runs the tool with `args` and an empty environment, as programs started
// with a cleared environment do.
Result RunTool(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    // Child: standard output goes into the pipe, and argv[0] is the tool's full path.
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char*> argv{const_cast<char*>(kTool)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        char* noEnvironment[] = {nullptr};
        // execve only returns on failure; the child then exits with 127, so a missing tool shows
        // as status 127.
        execve(kTool, argv.data(), noEnvironment);
        _exit(127);
    }
    // The parent must close its copy of the write end, or the read loop would never see end of
    // file.
    close(fds[1]);
    Result result{-1, ""};
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ScriptedTool, AnswersByPatternAndCountThenFallsBack) {
    // When no answer matches, the tool prints "default\n" and exits with status 1.
    InstallScriptedTool(kTool, "default\n", 1);
    // Answer fields: pattern, status, output, (empty), first matching call, number of calls. The
    // first answer serves the 2nd and 3rd calls matching its pattern; the second serves every call
    // from the 1st.
    SetScriptedAnswers("zelmtool", {
                                       {"version Virtumor", 0, "1.0\n", "", 2, 2},  // 2nd and 3rd call
                                       {"version *", 3, "", "", 1, ScriptedAnswer::kForGood},
                                   });
    struct Step {
        const char* arg;
        int status;
        const char* out;
    } steps[] = {
        {"Virtumor", 3, ""},     {"Virtumor", 0, "1.0\n"}, {"Exavolt", 3, ""},
        {"Virtumor", 0, "1.0\n"}, {"Virtumor", 3, ""},
    };
    for (const auto& step : steps) {
        const Result result = RunTool({"version", step.arg});
        EXPECT_EQ(result.status, step.status) << step.arg;
        EXPECT_EQ(result.out, step.out) << step.arg;
    }
    const Result other = RunTool({"status"});
    EXPECT_EQ(other.status, 1) << "no answer matches: the installed exit status";
    EXPECT_EQ(other.out, "default\n");

    SetScriptedAnswers("zelmtool", {{"version Virtumor", 5, "", "", 1, 1}});
    // Setting answers again resets the counts: this call is the 1st matching call again. The next
    // one is past its one-call range, and no other answer matches.
    EXPECT_EQ(RunTool({"version", "Virtumor"}).status, 5) << "new answers count from the start";
    EXPECT_EQ(RunTool({"version", "Virtumor"}).status, 1);
}

TEST(ScriptedTool, RecordsEveryCallExactly) {
    InstallScriptedTool(kTool, "");
    // Arguments with spaces, an empty argv, an empty string, a newline and shell metacharacters
    // must come back in the argv record exactly as passed.
    const std::vector<std::vector<std::string>> calls = {
        {"version", "two words"}, {}, {"", "line\nbreak", "  blanks  "}, {"*", "$HOME", "'\"\\"}};
    for (const auto& call : calls) EXPECT_EQ(RunTool(call).status, 0);
    EXPECT_EQ(ScriptedToolArgv("zelmtool"), calls);
    // The line record joins the arguments with single spaces, so it cannot tell "two words" from
    // two separate arguments.
    EXPECT_EQ(ScriptedToolCalls("zelmtool").front(), "version two words") << "the line record stays for its readers";
}

}  // namespace
