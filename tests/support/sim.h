// Helpers for tests that run inside the simulated appliance.
#pragma once

#include <string>
#include <vector>

namespace zelm::test {

// Options of sim/sandbox the test binary runs with besides the usual ones
// (e.g. "--net"); a binary that needs some defines this function itself.
std::vector<std::string> ExtraSandboxOptions();

// True when this process runs inside sim/sandbox.
bool InSandbox();

struct SyslogLine {
    int priority = -1;     // facility | level as sent
    std::string ident;     // program name before ":" (without "[pid]")
    std::string message;   // text after "ident: " or "ident[pid]: "
    std::string raw;       // the datagram as received
    int level() const { return priority & 7; }
};

// Every line sent to /dev/log in this sandbox so far (waits until lines
// already sent by any process have been captured).
std::vector<SyslogLine> CapturedSyslog();

// Forgets the lines captured so far.
void ClearCapturedSyslog();

// True when some captured line's message contains `text`.
bool SyslogContains(const std::string& text);

// Every captured line's message that matches the regular expression `pattern` whole.
std::vector<std::string> SyslogMessagesMatching(const std::string& pattern);

// Writes a whole file, creating parent directories; fails the test on error.
void WriteTextFile(const std::string& path, const std::string& text);

// Whole content of a file, or "" when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Installs the scripted stand-in (sim/tools/scripted_tool.sh) at `path`
// inside this sandbox, answering `output` with exit status `exitCode`
// unless an answer set with SetScriptedAnswers says otherwise. Forgets the
// tool's earlier calls and answers.
void InstallScriptedTool(const std::string& path, const std::string& output, int exitCode = 0);

// The calls the scripted tool named `name` has recorded, one argument line each.
std::vector<std::string> ScriptedToolCalls(const std::string& name);

// The same calls with their exact arguments (blanks, newlines and empty
// arguments kept), argument zero left out.
std::vector<std::vector<std::string>> ScriptedToolArgv(const std::string& name);

// An answer chosen by the arguments and the count of calls matching them,
// counted like the device fault rules: from the `nth` matching call,
// `times` calls (kForGood: every one from there on).
struct ScriptedAnswer {
    static constexpr unsigned kForGood = 0;
    std::string pattern;  // shell pattern over the arguments joined by blanks
    int exitCode = 0;
    std::string output;
    std::string errorOutput;
    unsigned nth = 1;
    unsigned times = kForGood;
    int signal = 0;  // not 0: the tool kills itself with it (after its output) instead of exiting
};

// Replaces the answers of the scripted tool named `name`; their counts start
// again. The first answer that applies to a call wins; a call none answers
// gets the output and exit status given at installation.
void SetScriptedAnswers(const std::string& name, const std::vector<ScriptedAnswer>& answers);

}  // namespace zelm::test
