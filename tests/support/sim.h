// Helpers for tests that run inside the simulated appliance.
#pragma once

#include <string>
#include <vector>

namespace zelm::test {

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
// inside this sandbox, answering `output` with exit status `exitCode`.
void InstallScriptedTool(const std::string& path, const std::string& output, int exitCode = 0);

// The calls the scripted tool named `name` has recorded, one argument line each.
std::vector<std::string> ScriptedToolCalls(const std::string& name);

}  // namespace zelm::test
