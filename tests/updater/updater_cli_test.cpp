// The real updater program inside the simulated appliance: its command line,
// the mode it enters, and what it leaves in the progress file, the update log
// and the system log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "support/plant.h"
#include "support/sim.h"
#include "updater/progress.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// When this directory exists the updater runs as on an installed system; when it is absent the run
// counts as a network install.
constexpr char kInstalledMarker[] = "/initrd";
// The NCQ script a network install runs if present, and the file the script written by the tests
// touches to prove it ran.
constexpr char kNcqScript[] = "/usr/zelm/etc/rc.d/J30DisableNCQ.sh";
constexpr char kNcqRan[] = "/tmp/ncq.ran";
// The progress text a refused command line leaves: analysis at -21, padded with blanks.
constexpr char kInvalidProgress[] = "A:-21:      ";
// The update flow's line when no package lies next to the program.
const std::string kFlowAnalysed = "fail to analyze, error = 7";

// The exact lines printed after the banner line for -h.
const std::vector<std::string> kUsage = {
    "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]",
    " -g: for group update",
    " -v: specify an avaible volume for upgrade task.",
    " -x: decompress hda1.tgz to ZelmUpgrade.tar, default to mv hda1.tgz to ZelmUpgrade.tar.gz",
    " -d: specify an mev@lor path and check version of system on disk.",
    " -a: check the recover patch is available or not.",
    " -k: execute pre/post hook",
};

struct RunResult {
    int exitStatus = -1;
    std::vector<std::string> out;  // standard output, one item per line
};

// Always executes ZELM_UPDATER_PATH but hands szArgv0 to it as argv[0], so a test can show the
// program a bare or relative name. Standard output is split into lines with the newline dropped,
// and a line longer than 4095 bytes becomes several items.
RunResult RunUpdater(const std::vector<std::string>& args, const char* szArgv0 = ZELM_UPDATER_PATH) {
    std::vector<const char*> argv = {szArgv0};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // The argument vector has to end with a null pointer.
    argv.push_back(nullptr);
    FILE* out = KWORCProcPopenV(ZELM_UPDATER_PATH, "r", argv.data());
    EXPECT_NE(out, nullptr);
    RunResult run;
    if (out == nullptr) return run;
    char line[4096];
    while (std::fgets(line, sizeof(line), out) != nullptr) {
        std::string text = line;
        if (text.ends_with('\n')) text.pop_back();
        run.out.push_back(text);
    }
    const int status = KWORCProcPclose(out);
    // Stays -1 when pclose fails or the program did not exit normally, for example when a signal
    // ended it.
    run.exitStatus = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The messages of the updater's own system-log lines.
std::vector<std::string> UpdaterMessages() {
    // Keeps only lines logged under the ident "updater"; lines from other programs are ignored.
    std::vector<std::string> messages;
    for (const auto& line : CapturedSyslog()) {
        if (line.ident == "updater") messages.push_back(line.message);
    }
    return messages;
}

bool UpdaterLogged(const std::string& text) {
    for (const std::string& message : UpdaterMessages()) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}

class UpdaterCli : public testing::Test {
protected:
    // Gtest calls SetUp once per test, so the table-driven tests call it again for each case to
    // start from the same clean state.
    void SetUp() override {
        unlink(kProgressFile);
        unlink(kUpdateLogFile);
        unlink(kNcqScript);
        unlink(kNcqRan);
        unlink("/etc.defaults/zelminfo.conf");
        InstalledSystem(true);
        ClearCapturedSyslog();
    }

    // Errors are ignored; rmdir removes the marker only while it is empty.
    static void InstalledSystem(bool installed) {
        if (installed) {
            mkdir(kInstalledMarker, 0755);
        } else {
            rmdir(kInstalledMarker);
        }
    }
};

TEST_F(UpdaterCli, HelpPrintsTheUsageAndWritesNoProgress) {
    // "-h" wins wherever it comes, even before an invalid "-z"; an invalid option placed before
    // "-h" is refused instead, as the next test shows.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"-x", "-h"}, {"-h", "-z"}}) {
        const RunResult run = RunUpdater(args);
        const std::string what = testing::PrintToString(args);
        EXPECT_EQ(run.exitStatus, 0) << what;
        // One banner line of any text, then the usage lines.
        ASSERT_EQ(run.out.size(), kUsage.size() + 1) << what;  // a banner, then the usage
        EXPECT_FALSE(run.out[0].empty()) << what;
        EXPECT_EQ(std::vector<std::string>(run.out.begin() + 1, run.out.end()), kUsage) << what;
        EXPECT_FALSE(std::filesystem::exists(kProgressFile)) << what;
    }
}

TEST_F(UpdaterCli, InvalidCommandLinesLeaveA21AndExit255) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-f", "x"}, "updater: invalid option [f]"},
        {{"-b", "x"}, "updater: invalid option [b]"},
        {{"-z"}, "updater: invalid option [?]"},
        {{"-z", "-h"}, "updater: invalid option [?]"},
        {{"-x", "-d"}, "updater: invalid option [?]"},
        {{"-k", "PRE"}, "updater: invalid option for -k [pre/post]"},
        {{"-k", ""}, "updater: invalid option for -k [pre/post]"},
        {{"-l", "../../../etc"}, "updater: invalid option [l]"},
        {{"-r", "/" + std::string(31, 'r')}, "updater: invalid option [r]"},  // 32 characters: never cut
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string what = testing::PrintToString(c.args);
        const RunResult run = RunUpdater(c.args);
        EXPECT_EQ(run.exitStatus, 255) << what;
        EXPECT_TRUE(run.out.empty()) << what;
        EXPECT_EQ(ReadTextFile(kProgressFile), kInvalidProgress) << what;
        EXPECT_TRUE(UpdaterLogged(c.line)) << what;
        // A refused command line must not reach the update flow.
        EXPECT_FALSE(UpdaterLogged("fail to analyze")) << what << ": no mode may run";
    }
}

// "/tmp/update.progress" is whatever a local user put there first: even a
// refused command line gets a progress file of root's own, and nothing is
// written through what was planted.
TEST_F(UpdaterCli, PlantedProgressFileIsReplacedNeverWrittenThrough) {
    for (const zelm::test::Plant plant : zelm::test::kEveryPlant) {
        SCOPED_TRACE(zelm::test::NameOf(plant));
        std::filesystem::remove_all(kProgressFile);
        zelm::test::PlantTargets();
        // The planted text differs from the text expected afterwards, so a file left in place
        // fails the content check.
        const auto planted = zelm::test::PlantAt(kProgressFile, plant, "R:0:      ");
        zelm::test::InChildWithin(60, [] { EXPECT_EQ(RunUpdater({"-f", "x"}).exitStatus, 255); });
        struct stat st {};
        ASSERT_EQ(lstat(kProgressFile, &st), 0);
        // A regular file owned by uid 0 with permission bits exactly 0644.
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0644);
        EXPECT_EQ(ReadTextFile(kProgressFile), kInvalidProgress);
        EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
    }
}

// Each case gives the arguments, the kind of system, the one log line that proves which mode ran,
// and its exit status.
TEST_F(UpdaterCli, ModesFollowTheCommandLineAndTheKindOfRun) {
    struct Case {
        std::vector<std::string> args;
        bool installed;
        std::string line;  // the line of the mode that ran
        int exitStatus = 255;
    } cases[] = {
        // The update flow finds no package next to the program.
        {{}, true, kFlowAnalysed, 7},
        {{}, false, kFlowAnalysed, 7},
        // No texts next to the program: the check fails without a verdict.
        {{"-p", "-k", "pre"}, true, "Failed to get strings!", 62},
        {{"-k", "post"}, false, kFlowAnalysed, 7},
        {{"-p"}, false, kFlowAnalysed, 7},
    };
    for (const Case& c : cases) {
        SetUp();
        InstalledSystem(c.installed);
        const std::string what = testing::PrintToString(c.args) + (c.installed ? " installed" : " network install");
        const RunResult run = RunUpdater(c.args);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << what;
        std::vector<std::string> modeLines;
        for (const std::string& message : UpdaterMessages()) {
            if (message.find(c.line) != std::string::npos) modeLines.push_back(message);
        }
        // The mode's line appears exactly once, so no other mode logged it too.
        ASSERT_EQ(modeLines.size(), 1u) << what;
        // Only the update flow reports through the progress file.
        EXPECT_EQ(std::filesystem::exists(kProgressFile), c.line == kFlowAnalysed) << what;
    }
}

// The hook walks end with 0 when no hard hook fails; "pre" wins over "post".
TEST_F(UpdaterCli, HooksRunOnAnInstalledSystem) {
    struct Case {
        std::vector<std::string> args;
        bool preWalk;  // the key-vault row of the pre table ran
    } cases[] = {
        {{"-k", "post"}, false},
        {{"-k", "post", "-k", "pre"}, true},
        {{"-k", "pre", "-k", "post"}, true},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string what = testing::PrintToString(c.args);
        const RunResult run = RunUpdater(c.args);
        EXPECT_EQ(run.exitStatus, 0) << what;
        // The line for version 23722 appears only when the pre table was walked, whatever the
        // order of the two "-k" options.
        EXPECT_EQ(UpdaterLogged("execute hook action for version: 23722"), c.preWalk) << what;
        EXPECT_FALSE(UpdaterLogged("fail to analyze")) << what;
        EXPECT_FALSE(std::filesystem::exists(kProgressFile)) << what;
    }
}

TEST_F(UpdaterCli, DiskCheckOutsideANetworkInstallIsRefused) {
    // "-d" is accepted only on a network install; on the installed system SetUp lays out it ends
    // with 255 before any analysis.
    const RunResult run = RunUpdater({"-d", "/volume1/pkg"});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_TRUE(UpdaterLogged("Bad parameters: is network install: 0"));
    EXPECT_FALSE(UpdaterLogged("fail to analyze"));
    EXPECT_FALSE(std::filesystem::exists(kProgressFile));
}

// Started by its bare name, the updater looks for the package in "mev@lo"
// of the volume the command line chose (the order of -g and -v is the
// option parser's, tested there).
TEST_F(UpdaterCli, ABareNameFindsThePackageOnTheChosenVolume) {
    struct Case {
        std::vector<std::string> args;
        std::string volume;
    } cases[] = {
        {{}, "/volume1"},
        {{"-v", "/volume2"}, "/volume2"},
        {{"-v", "/" + std::string(30, 'v')}, "/" + std::string(30, 'v')},
    };
    for (const Case& c : cases) {
        SetUp();
        // Only an empty mev@lo is created, so the run stops at analysis with 7 and logs the
        // VERSION path it looked for.
        std::filesystem::create_directories(c.volume + "/mev@lo");
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(RunUpdater(c.args, "updater").exitStatus, 7) << what;
        EXPECT_TRUE(UpdaterLogged("the file [" + c.volume + "/mev@lo/VERSION]")) << what;
    }
}

TEST_F(UpdaterCli, NetworkInstallRunsTheNcqScriptWhenPresent) {
    // A network install runs the script whatever its status, but logs "Disable NCQ done" only when
    // it exits with 0; an installed system never runs it.
    struct Case {
        bool installed;
        int scriptStatus;
        bool ran;
        bool logged;
    } cases[] = {
        {false, 0, true, true},
        {false, 3, true, false},
        {true, 0, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        InstalledSystem(c.installed);
        // The script touches the marker file and then exits with the case's status.
        WriteTextFile(kNcqScript, "#!/bin/sh\ntouch " + std::string(kNcqRan) + "\nexit " +
                                      std::to_string(c.scriptStatus) + "\n");
        chmod(kNcqScript, 0755);
        const RunResult run = RunUpdater({});
        const std::string what = std::string(c.installed ? "installed" : "network install") + " status " +
                                 std::to_string(c.scriptStatus);
        EXPECT_EQ(std::filesystem::exists(kNcqRan), c.ran) << what;
        EXPECT_EQ(UpdaterLogged("Disable NCQ done"), c.logged) << what;
        EXPECT_TRUE(UpdaterLogged(kFlowAnalysed)) << what << ": the run goes on";
    }
    // Without the script a network install goes straight on.
    SetUp();
    InstalledSystem(false);
    RunUpdater({});
    EXPECT_FALSE(UpdaterLogged("Disable NCQ done"));
    EXPECT_TRUE(UpdaterLogged(kFlowAnalysed));
}

TEST_F(UpdaterCli, StartIsLoggedWithSourceNameAndLine) {
    RunUpdater({"-k", "post"});
    const std::vector<std::string> messages = UpdaterMessages();
    ASSERT_GE(messages.size(), 2u);
    // The text after the first space of the first message has to be the start line.
    EXPECT_EQ(messages[0].substr(messages[0].find(' ') + 1), "Start of the updater...");
    // Every updater message starts with its source name, optionally with "_util" or "_hook", then
    // a colon and a line number.
    const std::regex located("updater(_util|_hook)?:[0-9]+ .+");
    for (const std::string& message : messages) EXPECT_TRUE(std::regex_match(message, located)) << message;
    EXPECT_TRUE(std::regex_match(messages[0], std::regex("updater:[0-9]+ Start of the updater\\.\\.\\.")));

    // With "-k post" the update log holds exactly one line: a date and time, a tab, and the start
    // text.
    const std::regex logLine("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\tStart of the update\\.\\.\\.\n");
    EXPECT_TRUE(std::regex_match(ReadTextFile(kUpdateLogFile), logLine)) << ReadTextFile(kUpdateLogFile);
}

}  // namespace
