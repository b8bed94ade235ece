// The hook walk and its actions: the version gate, hard and soft rows, how
// a child's end reads, and the high-availability synchronisation against
// scripted cluster tools and the real sed.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/appliance/ha_node.h"
#include "support/plant.h"
#include "support/sim.h"
#include "updater/hooks.h"
#include "vault_fixture.h"

namespace {

using namespace zelm::test;

// Each tool is installed at exactly this path so that ScriptedToolCalls and ScriptedToolArgv can
// report how the hooks called it.
constexpr char kZelmha[] = "/usr/zelm/zelmha/sbin/zelmha";
constexpr char kRsync[] = "/usr/bin/rsync";
constexpr char kCrmNode[] = "/bin/crm_node";
constexpr char kScript[] = "/tmp/ha/handle_ais.sh";
// The sync does nothing while this file exists, as the last case of HaSyncStartsNothing shows, so
// SetUp removes it.
constexpr char kHaInfo[] = "/var/packages/Pairvane/INFO";
// The installed system's VERSION, whose buildnumber the rows' build limits are checked against.
constexpr char kVersion[] = "/etc.defaults/VERSION";
// Only LeavesAMark creates this file, so its presence after a call shows that the action body ran;
// every case removes it first.
constexpr char kActionRan[] = "/tmp/action.ran";

// The peer's event script before any edit: a case on $1 with a START arm and a STRUCT arm whose
// label keeps two trailing spaces; the handler must land between the two.
const std::string kEventScript =
    "#!/bin/sh\n"
    "log() { :; }\n"
    "case \"$1\" in\n"
    "\"START\")\n"
    "log start\n"
    ";;\n"
    "\"STRUCT  \")\n"
    "log struct\n"
    ";;\n"
    "esac\n";

// The handler as the shell on the peer must read it.
const std::string kHandler =
    "\"UPDT_PRE\")\n"
    "log \"[UPDT_PRE]\"\n"
    "{\n"
    "while [ 1 ]; do\n"
    "if [ -f /vaza@rezadiz.are ] || [ -f /mev@lo_passv.pat ] && [ \"$(/bin/crm status | grep standby | grep "
    "\"\\<$($HA_PREFIX/sbin/zelmha --local-name)\\>\")\" ]; then\n"
    "break\n"
    "fi\n"
    "sleep 1\n"
    "done\n"
    "count=0\n"
    "while [ 1 ]; do\n"
    "if [ -f /tmp/ha/ha_remote_busy ]; then\n"
    "/bin/rm /tmp/ha/ha_remote_busy\n"
    "fi\n"
    "if [ $count -ge 10 ]; then\n"
    "if [ \"$(/bin/crm status | grep Online | grep \"\\<$($HA_PREFIX/sbin/zelmha --local-name)\\>\")\" ]; then\n"
    "break\n"
    "fi\n"
    "count=0\n"
    "else\n"
    "count=$(( count + 1 ))\n"
    "sleep 1\n"
    "fi\n"
    "done\n"
    "}&\n"
    ";;\n";

// The script expected after a sync: kHandler inserted at the start of the STRUCT label, which
// makes UPDT_PRE a new arm right after START.
const std::string kEditedScript = [] {
    std::string script = kEventScript;
    script.insert(script.find("\"STRUCT  \")"), kHandler);
    return script;
}();

// The arguments rsync must get: the local script, and a destination built from the --remote-drbdip
// answer with its line end cut.
const std::vector<std::string> kRsyncArgv = {
    "--port=874", "-ltsRcp", "--password-file=/kfn/pyjo/cksgls/mqe/dhllxlyh/yiash.wd", kScript,
    "root@169.254.1.2::zelmha_root"};
// crm_node gets the --remote-name answer as the node, and UPDT_PRE, which is the label the
// inserted handler matches.
const std::vector<std::string> kCrmNodeArgv = {"--node=peer-node", "--mesg=UPDT_PRE"};

// An answer of the scripted tool to the calls whose arguments are `pattern`.
ScriptedAnswer Answer(const std::string& pattern, int exitCode, const std::string& output) {
    ScriptedAnswer answer;
    answer.pattern = pattern;
    answer.exitCode = exitCode;
    answer.output = output;
    return answer;
}

// UPDTHookExecute reports how each of these actions ended as an exit status. The table below
// expects -1 to read as 255, its low eight bits, and death by SIGKILL to read as 137, that is 128
// plus signal 9.
int Succeeds() {
    return 0;
}
int ReturnsMinusOne() {
    return -1;
}
int ReturnsThree() {
    return 3;
}
int KillsItself() {
    raise(SIGKILL);
    return 0;
}
int LeavesAMark() {
    // Returns close's result, 0 once the file is made, or 1 when creat fails, so a mark that
    // cannot be made also shows as a failure status.
    const int fd = creat(kActionRan, 0644);
    return fd >= 0 ? close(fd) : 1;
}

// True when any line captured since the last ClearCapturedSyslog contains `text`.
bool Logged(const std::string& text) {
    return SyslogContains(text);
}

class Hooks : public testing::Test {
protected:
    // Leaves the active node of a healthy pair with an unedited script, so a test that changes
    // nothing more gets the full sync.
    void SetUp() override {
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
        std::filesystem::remove(kHaInfo);
        WriteTextFile(kScript, kEventScript);
        // The answers give a healthy status, the peer name and the peer address that kRsyncArgv
        // and kCrmNodeArgv expect.
        InstallScriptedTool(kZelmha, "");
        SetScriptedAnswers("zelmha", {Answer("--status", 0, "healthy\n"),
                                      Answer("--remote-name", 0, "peer-node\n"),
                                      Answer("--remote-drbdip", 0, "169.254.1.2\n")});
        // rsync and crm_node are installed to succeed; a test that needs one to fail reinstalls it
        // with an exit code as the third argument.
        InstallScriptedTool(kRsync, "");
        InstallScriptedTool(kCrmNode, "");
        std::filesystem::remove(kActionRan);
        ClearCapturedSyslog();
    }
};

TEST_F(Hooks, ExecuteGatesByBuildAndReadsTheChildsEnd) {
    // Each case holds a row, the system build passed in, the expected status, whether the mark
    // appears and the expected log line.
    struct Case {
        std::string what;
        // A row holds a build limit, an action and a hard or soft type. A limit of 0 runs at any
        // build, even the largest uint32, and logs no version line.
        UPDT_HOOK row;
        uint32_t build;
        int status;
        bool ran;
        std::string line;  // "": no log line of the row
    } cases[] = {
        {"ungated", {0, LeavesAMark, UPDT_HOOK_HARD}, 4294967295u, 0, true, ""},
        {"at its build", {100, LeavesAMark, UPDT_HOOK_SOFT}, 100, 0, true, "execute hook action for version: 100"},
        {"build unknown", {100, LeavesAMark, UPDT_HOOK_SOFT}, 0, 0, true, "execute hook action for version: 100"},
        {"above its build", {100, LeavesAMark, UPDT_HOOK_SOFT}, 101, 0, false, ""},
        {"-1", {0, ReturnsMinusOne, UPDT_HOOK_HARD}, 0, 255, false, "failed to execute action: 0"},
        {"3", {7, ReturnsThree, UPDT_HOOK_HARD}, 0, 3, false, "failed to execute action: 7"},
        {"SIGKILL", {0, KillsItself, UPDT_HOOK_HARD}, 0, 137, false, "failed to execute action: 0"},
        {"success", {0, Succeeds, UPDT_HOOK_HARD}, 0, 0, false, ""},
    };
    // Traced: limit 100 runs at build 100 and at build 0, which is unknown, but not at 101. Each
    // failure line names the row's limit, 0 or 7.
    for (const Case& c : cases) {
        ClearCapturedSyslog();
        std::filesystem::remove(kActionRan);
        // The returned value is how the action ended in its child. The 'success' case returns 0
        // but leaves no mark, because Succeeds never creates the file.
        EXPECT_EQ(UPDTHookExecute(&c.row, c.build), c.status) << c.what;
        EXPECT_EQ(std::filesystem::exists(kActionRan), c.ran) << c.what;
        if (c.line.empty()) {
            // No line containing updater_hook may be logged at all: neither the version line nor a
            // failure line.
            EXPECT_FALSE(Logged("updater_hook")) << c.what;
        } else {
            EXPECT_TRUE(Logged(c.line)) << c.what;
        }
    }
    // A null row and a null action are each refused with -1 before anything runs.
    EXPECT_EQ(UPDTHookExecute(nullptr, 0), -1);
    EXPECT_TRUE(Logged("bad parameter"));
    EXPECT_EQ(UPDTHookRunAction(nullptr), -1);
}

TEST_F(Hooks, KeyVaultRowRunsUpToBuild23722AndFailsSoftly) {
    // Each case is written as the VERSION file; runs tells whether the vault row, which has limit
    // 23722, is attempted.
    struct Case {
        std::string version;  // "" : no file
        bool runs;
    } cases[] = {
        {"buildnumber=\"23722\"\n", true},
        {"buildnumber=\"23723\"\n", false},
        {"buildnumber=\"4294967295\"\n", false},
        {"buildnumber=\"4294967296\"\n", true},
        {"buildnumber=\"-1\"\n", true},
        {"buildnumber=\"abc\"\n", true},
        {"majorversion=\"6\"\n", true},
        {"", true},
    };
    // Traced: 23722 runs and 23723 does not. 4294967295 is a real build above the limit, while
    // 4294967296, -1, abc, a file without buildnumber and no file at all count as unknown, which
    // runs the row. On a node without HA, zelmha is never asked.
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    // Without a vault the row fails every time it runs; because it is soft, the failure is only
    // logged and the walk still returns 0.
    std::filesystem::remove_all(kVaultPath);
    for (const auto& c : cases) {
        ClearCapturedSyslog();
        std::filesystem::remove(kVersion);
        if (!c.version.empty()) WriteTextFile(kVersion, c.version);
        // No vault at all: the row fails, the walk does not.
        EXPECT_EQ(UPDTHookRun(1), 0) << c.version;
        EXPECT_EQ(Logged("execute hook action for version: 23722"), c.runs) << c.version;
        EXPECT_EQ(Logged("failed to execute action: 23722"), c.runs) << c.version;
        // Only a missing file logs this line; a file without a usable buildnumber counts as
        // unknown without a word.
        EXPECT_EQ(Logged("Failed to get buildnum from /etc.defaults/VERSION"), c.version.empty()) << c.version;
        // A soft failure never logs the interrupt line that a hard pre-hook failure logs.
        EXPECT_FALSE(Logged("interruptted")) << c.version;
    }
    EXPECT_TRUE(ScriptedToolCalls("zelmha").empty()) << "high availability does not run";
    // The other argument values are also accepted and return 0 on this node.
    EXPECT_EQ(UPDTHookRun(0), 0);
    EXPECT_EQ(UPDTHookRun(2), 0) << "any value but 1 walks the post table";
}

TEST_F(Hooks, HaSyncStartsNothingUnlessThisIsTheActiveNodeWithoutThePackageInfo) {
    // There are three ways to be skipped: no HA, the passive node, or the package INFO on the
    // active node. Each returns 0 without asking zelmha or touching the script.
    for (const auto& [what, node, info] : {std::tuple{"not running", sim::HaNode::kNotHa, false},
                                           std::tuple{"passive", sim::HaNode::kPassive, false},
                                           std::tuple{"INFO present", sim::HaNode::kActive, true}}) {
        ASSERT_EQ(sim::MakeHaNode(node), "");
        if (info) WriteTextFile(kHaInfo, "package=\"Pairvane\"\n");
        EXPECT_EQ(UPDTPreHookHASync(), 0) << what;
        EXPECT_TRUE(ScriptedToolCalls("zelmha").empty()) << what;
        EXPECT_EQ(ReadTextFile(kScript), kEventScript) << what;
    }
}

TEST_F(Hooks, HaSyncOnAnUnhealthyPairOnlyLogsTheWord) {
    // Only the first status line is used, with its blanks cut, so the log names degraded alone.
    // Any status other than healthy stops after this single zelmha call.
    SetScriptedAnswers("zelmha", {Answer("--status", 0, "  degraded  \nmore\n")});
    EXPECT_EQ(UPDTPreHookHASync(), 0);
    EXPECT_TRUE(Logged("HA is not healthy(degraded), skip run pre hook"));
    EXPECT_EQ(ScriptedToolCalls("zelmha").size(), 1u);
    EXPECT_EQ(ReadTextFile(kScript), kEventScript);
    EXPECT_TRUE(ScriptedToolCalls("rsync").empty());
    EXPECT_TRUE(ScriptedToolCalls("crm_node").empty());
}

TEST_F(Hooks, HaSyncInstallsTheHandlerOnceCopiesItAndSignalsThePeer) {
    // The address answer ends in \r\n, yet kRsyncArgv expects the bare address, so both characters
    // must be cut.
    SetScriptedAnswers("zelmha", {Answer("--status", 0, "healthy\n"),
                                  Answer("--remote-name", 0, "peer-node\n"),
                                  Answer("--remote-drbdip", 0, "169.254.1.2\r\n")});
    // The second run finds the handler already in place and does not insert it again, but it still
    // copies the script and signals the peer, so rsync and crm_node gain one call per run.
    for (int run = 1; run <= 2; ++run) {
        EXPECT_EQ(UPDTPreHookHASync(), 0) << "run " << run;
        EXPECT_EQ(ReadTextFile(kScript), kEditedScript) << "run " << run;
        EXPECT_EQ(ScriptedToolArgv("rsync"), std::vector<std::vector<std::string>>(run, kRsyncArgv)) << "run " << run;
        EXPECT_EQ(ScriptedToolArgv("crm_node"), std::vector<std::vector<std::string>>(run, kCrmNodeArgv))
            << "run " << run;
    }
    // Each run asks for the status, then the peer name, then the address, in that order.
    EXPECT_EQ(ScriptedToolArgv("zelmha"),
              (std::vector<std::vector<std::string>>{{"--status"}, {"--remote-name"}, {"--remote-drbdip"},
                                                     {"--status"}, {"--remote-name"}, {"--remote-drbdip"}}));
    // sh -n only parses the edited script; no output means the inserted arm is valid shell.
    const std::vector<std::string> check = ProgramLines({"/bin/sh", "-n", kScript});
    EXPECT_TRUE(check.empty());
}

// sed that runs and exits non-zero fails nothing: the script stays as it was
// and is still copied, and the peer still signalled.
TEST_F(Hooks, HaSyncGoesOnWhenSedExitsNonZero) {
    // sed is installed to exit with 4, so the edit never happens and the script keeps its original
    // text.
    InstallScriptedTool("/bin/sed", "", 4);
    EXPECT_EQ(UPDTPreHookHASync(), 0);
    EXPECT_EQ(ScriptedToolCalls("sed").size(), 1u) << "the stand-in ran";
    EXPECT_TRUE(Logged("sed exited with status 4 on /tmp/ha/handle_ais.sh"));
    EXPECT_EQ(ReadTextFile(kScript), kEventScript);
    EXPECT_EQ(ScriptedToolArgv("rsync"), std::vector<std::vector<std::string>>{kRsyncArgv});
    EXPECT_EQ(ScriptedToolArgv("crm_node"), std::vector<std::vector<std::string>>{kCrmNodeArgv});
}

// This runs as root and the peer runs the script as root: whatever a local
// user put at "/tmp/ha" or at the script's path is neither edited nor sent.
TEST_F(Hooks, HaSyncSendsOnlyAScriptOfRootsOwn) {
    // A local user can plant something in two places: /tmp/ha itself, or only the script path
    // inside root's own /tmp/ha.
    struct Where {
        const char* path;
        bool insideRootsDirectory;  // planted in root's own "/tmp/ha", opened to the user only meanwhile
    } wheres[] = {{"/tmp/ha", false}, {kScript, true}};
    for (const Where& where : wheres) {
        // Every kind of plant is tried at each place, starting from a fresh SetUp so that no
        // earlier plant remains.
        for (const Plant plant : kEveryPlant) {
            SCOPED_TRACE(std::string(where.path) + ", " + NameOf(plant));
            std::filesystem::remove_all("/tmp/ha");
            SetUp();
            // Clears what the plant replaces: only the script inside root's directory, or all of
            // /tmp/ha when the directory itself is planted.
            std::filesystem::remove_all(where.insideRootsDirectory ? kScript : "/tmp/ha");
            // Lays out the targets that PlantTargetsUntouched checks after the sync.
            PlantTargets();
            const mode_t plantingMode = where.insideRootsDirectory ? 0777 : 0755;
            // The chmod runs only in the inside case; the || skips it in the other case.
            ASSERT_TRUE(!where.insideRootsDirectory || chmod("/tmp/ha", plantingMode) == 0);
            const auto planted = PlantAt(where.path, plant, kEventScript);
            ASSERT_TRUE(!where.insideRootsDirectory || chmod("/tmp/ha", 0755) == 0);
            if (!where.insideRootsDirectory && plant == Plant::kUserDirectory) {
                // The user's own "/tmp/ha", with a script of theirs in it.
                ASSERT_TRUE(AsLocalUser([] { return static_cast<bool>(std::ofstream(kScript) << kEventScript); }));
            }
            // The sync runs in a child bounded by InChildWithin(20) and must refuse with -1. The
            // refusal is logged as a failed sed, and nothing is copied or signalled.
            InChildWithin(20, [] { EXPECT_EQ(UPDTPreHookHASync(), -1); });
            EXPECT_TRUE(Logged("Failed to sed file: /tmp/ha/handle_ais.sh"));
            EXPECT_TRUE(ScriptedToolCalls("rsync").empty());
            EXPECT_TRUE(ScriptedToolCalls("crm_node").empty());
            EXPECT_TRUE(PlantTargetsUntouched());
            // Where the user owns the script, either a planted file or the script in the user's
            // own directory, its text must still equal kEventScript.
            if (plant == Plant::kUserFile || (plant == Plant::kUserDirectory && !where.insideRootsDirectory)) {
                const char* script = plant == Plant::kUserFile ? where.path : kScript;
                EXPECT_EQ(ReadTextFile(script), kEventScript) << "not edited";
            }
        }
    }
}

// Each step that fails ends the hook with its line, and the walk with 255.
TEST_F(Hooks, HaSyncStepFailuresStopThePreWalk) {
    struct Case {
        std::string what;
        std::vector<ScriptedAnswer> zelmha;
        // These are the exit codes for rsync and crm_node, and whether the script is removed so
        // that sed fails; an empty zelmha list keeps SetUp's healthy answers.
        int rsync = 0;
        int crmNode = 0;
        bool removeScript = false;
        std::string line;
    } cases[] = {
        {"no status", {Answer("--status", 1, "")}, 0, 0, false, "Failed to get HA status"},
        {"no name", {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, " \n")}, 0, 0, false,
         "Failed to get remote host name"},
        {"name too long", {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, std::string(1024, 'n'))}, 0, 0, false,
         "Failed to get remote host name"},
        {"no address", {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, "peer"), Answer("--remote-drbdip", 0, "\n")}, 0,
         0, false, "Failed to get remote drbd ip"},
        {"address with a blank",
         {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, "peer"), Answer("--remote-drbdip", 0, "10.0.0.2 x\n")}, 0, 0,
         false, "Failed to get remote drbd ip"},
        {"sed fails", {}, 0, 0, true, "Failed to sed file: /tmp/ha/handle_ais.sh"},
        {"rsync fails", {}, 5, 0, false, "Failed to sync the updated handle ais file to remote"},
        {"destination too long",
         {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, "peer"), Answer("--remote-drbdip", 0, std::string(1010, '1'))},
         0, 0, false, "Failed to sync the updated handle ais file to remote"},
        {"crm_node fails", {}, 0, 1, false, "Failed to send ais to remote"},
        {"node argument too long",
         {Answer("--status", 0, "healthy"), Answer("--remote-name", 0, std::string(1020, 'n')), Answer("--remote-drbdip", 0, "10.0.0.2")},
         0, 0, false, "Failed to send ais to remote"},
    };
    // Build 20000 is below 23722, so the vault row after the HA row would log its version line if
    // the walk went on; the last checks of each case rely on this.
    WriteTextFile(kVersion, "buildnumber=\"20000\"\n");
    // Traced: a name of only blanks or of 1024 characters is refused, and so is an empty address
    // or one with a blank. A 1010-character address passes its read but makes the rsync
    // destination too long, and a 1020-character name passes its read but not as the --node
    // argument, so those tools are never called.
    for (const Case& c : cases) {
        // SetUp is run again for each case to restore the script, the tools, the answers and an
        // empty syslog.
        SetUp();
        if (!c.zelmha.empty()) SetScriptedAnswers("zelmha", c.zelmha);
        InstallScriptedTool(kRsync, "", c.rsync);
        InstallScriptedTool(kCrmNode, "", c.crmNode);
        if (c.removeScript) std::filesystem::remove(kScript);
        // The action's -1 reaches the caller as exit status 255.
        EXPECT_EQ(UPDTHookRunAction(UPDTPreHookHASync), 255) << c.what;
        EXPECT_TRUE(Logged(c.line)) << c.what;
        ClearCapturedSyslog();
        EXPECT_EQ(UPDTHookRun(1), 255) << c.what;
        // A hard pre-hook failure ends the whole walk and returns its status.
        EXPECT_TRUE(Logged("upgrade flow is interruptted by hard type pre-hook, err=255")) << c.what;
        EXPECT_FALSE(Logged("execute hook action for version: 23722")) << c.what << ": the walk stopped";
        if (c.what == "destination too long") {
            EXPECT_TRUE(ScriptedToolCalls("rsync").empty());
        }
        if (c.what == "node argument too long") {
            EXPECT_TRUE(ScriptedToolCalls("crm_node").empty());
        }
    }
}

// The program itself on an installed appliance with a legacy vault and a
// healthy pair: every pre hook does its work.
TEST_F(Hooks, PreHooksOnAnInstalledApplianceWithALegacyVaultAndAHealthyPair) {
    // Seals the record with the legacy key on a laid-out identity; the pre hooks must seal the
    // same record again with the current key and the same nonce.
    const MachineIdentity id;
    LayOutIdentity(id);
    auto vectors = ExpectedVectors(id);
    const std::string record = SampleRecord(9);
    std::filesystem::create_directories("/.system_info");
    PlaceVault(SealedVault(vectors["legacy_key"], vectors["nonce"], record));
    // A library file that the pre hooks must delete.
    WriteTextFile("/var/packages/Rapidune/target/lib/libzelmpki.so.6", "library");
    // Build 23720 is not above the vault row's limit of 23722, so that row runs.
    WriteTextFile(kVersion, "majorversion=\"6\"\nbuildnumber=\"23720\"\n");
    std::filesystem::create_directories("/initrd");

    // Runs the built updater program with -k pre against SetUp's healthy-pair answers.
    ProgramLines({ZELM_UPDATER_PATH, "-k", "pre"});
    EXPECT_EQ(Hex(ReadTextFile(kVaultPath)), Hex(SealedVault(vectors["key"], vectors["nonce"], record)));
    EXPECT_FALSE(std::filesystem::exists("/var/packages/Rapidune/target/lib/libzelmpki.so.6"));
    EXPECT_EQ(ReadTextFile(kScript), kEditedScript);
    EXPECT_EQ(ScriptedToolArgv("rsync"), std::vector<std::vector<std::string>>{kRsyncArgv});
    EXPECT_EQ(ScriptedToolArgv("crm_node"), std::vector<std::vector<std::string>>{kCrmNodeArgv});
    // No row, soft or hard, may have failed.
    EXPECT_FALSE(Logged("failed to execute action"));
    UnbindCpuInfo();
}

}  // namespace
