// The command line read in process: what each option does to the settings
// and the options record, in command-line order, and which mode follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/sim.h"
#include "updater/entry.h"
#include "updater/settings.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;

// Each test drives UPDTParseOptions in this process, so the settings it writes are process-wide
// globals that outlive a parse; tests that loop over cases call SetUp() again before every case.
class OptionParser : public testing::Test {
protected:
    // Each case starts from the default settings, with these three globals and the captured syslog
    // also cleared, so a value or log line from an earlier case cannot pass for this one's.
    void SetUp() override {
        UPDTSetDefaultSettings();
        gfGroupUpdate = 0;
        gfSupportEmmcBoot = 0;
        gszProgramPath[0] = '\0';
        ClearCapturedSyslog();
    }

    // Parses "updater <args>" from the start, as a fresh process would.
    UpdtParse Parse(const std::vector<std::string>& args) {
        // argv[0] is the program path; KeepsTheRecoveryRootAndProgramPathCut expects it copied
        // into gszProgramPath and the record.
        words_ = {"/volume1/mev@lo/updater"};
        words_.insert(words_.end(), args.begin(), args.end());
        argv_.clear();
        // argv_ points into the strings words_ owns, so words_ must be complete and unchanged from
        // here until the parse and its checks are done; the trailing nullptr ends argv as getopt
        // expects.
        for (std::string& word : words_) argv_.push_back(word.data());
        argv_.push_back(nullptr);
        opts_ = UpdateOptions{};
        // glibc's getopt fully reinitialises when optind is 0, which a second parse in the same
        // process needs; opterr = 0 keeps getopt's own messages off stderr, leaving only the
        // updater's log lines.
        optind = 0;
        opterr = 0;
        return UPDTParseOptions(static_cast<int>(words_.size()), argv_.data(), &opts_);
    }

    // The updater's own lines, without "updater:<line> ".
    std::vector<std::string> UpdaterLines() {
        // Keeps messages that start with "updater:" and drops everything up to the first space, so
        // "updater:87 updater: invalid option [f]" becomes "updater: invalid option [f]".
        std::vector<std::string> lines;
        for (const auto& line : CapturedSyslog()) {
            const size_t space = line.message.find(' ');
            if (line.message.starts_with("updater:") && space != std::string::npos) {
                lines.push_back(line.message.substr(space + 1));
            }
        }
        return lines;
    }

    UpdateOptions opts_;
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

// Later options override earlier ones. With eMMC boot, "-g" sets the volume to "/tmp" unless a
// later "-v" follows; "-r" and "-d" also set the volume. An empty "-l" keeps the previous
// language, and "abcdefghij" is cut to its first seven characters.
TEST_F(OptionParser, SettingsFollowTheOptionsInOrder) {
    // The 31-character prefix is the longest path PathsLongerThanTheirFieldAreInvalidNeverCut
    // accepts; 32 characters are rejected.
    const std::string long40 = "/" + std::string(39, 'p');
    struct Case {
        std::vector<std::string> args;
        int emmc;
        std::string volume;
        std::string language;
        int group;
    } cases[] = {
        {{}, 0, "/volume1", "enu", 0},
        {{"-g", "-v", "/volume2"}, 1, "/volume2", "enu", 1},
        {{"-v", "/volume2", "-g"}, 1, "/tmp", "enu", 1},
        {{"-v", "/volume2", "-g"}, 0, "/volume2", "enu", 1},
        {{"-r", "/volume3", "-v", "/volume4"}, 0, "/volume4", "enu", 0},
        {{"-v", "/volume4", "-d", "/volume5/pkg"}, 0, "/volume5/pkg", "enu", 0},
        {{"-v", long40.substr(0, 31)}, 0, long40.substr(0, 31), "enu", 0},
        {{"-l", ""}, 0, "/volume1", "enu", 0},
        {{"-l", "abcdefghij"}, 0, "/volume1", "abcdefg", 0},
        {{"-l", "ger", "-l", ""}, 0, "/volume1", "ger", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        gfSupportEmmcBoot = c.emmc;
        const std::string what = testing::PrintToString(c.args) + " emmc " + std::to_string(c.emmc);
        EXPECT_EQ(Parse(c.args), UpdtParse::kRun) << what;
        EXPECT_EQ(gszVolumePath, c.volume) << what;
        EXPECT_EQ(gszLanguage, c.language) << what;
        EXPECT_EQ(gfGroupUpdate, c.group) << what;
    }
}

TEST_F(OptionParser, EachSwitchReachesTheOptionsRecord) {
    struct Case {
        std::vector<std::string> args;
        bool UpdateOptions::*flag;
    } cases[] = {
        {{"-r", "/volume2"}, &UpdateOptions::fSmallUpdate},
        {{"-i"}, &UpdateOptions::fMigrationCopyOnSmall},
        {{"-s"}, &UpdateOptions::fFinalPhaseS},
        {{"-x"}, &UpdateOptions::fAlwaysDecompress},
        {{"-d", "/volume1/pkg"}, &UpdateOptions::fDiskCheck},
        {{"-a", "/mnt"}, &UpdateOptions::fRecoveryCheck},
        {{"-p"}, &UpdateOptions::fPreUpdateCheck},
        {{"-k", "pre"}, &UpdateOptions::fPreHooks},
        {{"-k", "post"}, &UpdateOptions::fPostHooks},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(Parse(c.args), UpdtParse::kRun) << testing::PrintToString(c.args);
        for (const Case& other : cases) {
            // Exactly one flag may be true: the one whose member pointer matches this case. For
            // example, "-k pre" must set fPreHooks and leave fPostHooks false.
            EXPECT_EQ(opts_.*other.flag, other.flag == c.flag)
                << testing::PrintToString(c.args) << " vs " << testing::PrintToString(other.args);
        }
    }
}

TEST_F(OptionParser, PathsLongerThanTheirFieldAreInvalidNeverCut) {
    // "fits" is 31 characters. Adding "q" makes 32, which must fail without writing the field, the
    // earlier "-v" value or any flag. The log line names the option letter, letter[1].
    const std::string fits = "/" + std::string(30, 'p');
    for (const char* letter : {"-v", "-r", "-d", "-a"}) {
        SetUp();
        ASSERT_EQ(Parse({letter, fits}), UpdtParse::kRun) << letter;
        SetUp();
        EXPECT_EQ(Parse({"-v", "/volume2", letter, fits + "q"}), UpdtParse::kInvalid) << letter;
        EXPECT_EQ(gszVolumePath, std::string("/volume2")) << letter << ": the earlier value stays";
        EXPECT_EQ(opts_.szRecoveryRoot, std::string()) << letter;
        EXPECT_FALSE(opts_.fSmallUpdate || opts_.fDiskCheck || opts_.fRecoveryCheck) << letter;
        EXPECT_EQ(UpdaterLines(), std::vector<std::string>{std::string("updater: invalid option [") + letter[1] + "]"})
            << letter;
    }
}

TEST_F(OptionParser, KeepsTheRecoveryRootAndProgramPathCut) {
    const std::string root31 = "/" + std::string(30, 'r');
    ASSERT_EQ(Parse({"-a", root31, "-p"}), UpdtParse::kRun);
    EXPECT_EQ(opts_.szRecoveryRoot, root31);
    EXPECT_EQ(gszProgramPath, std::string("/volume1/mev@lo/updater"));
    EXPECT_STREQ(opts_.szArgv0, "/volume1/mev@lo/updater");

    // Called directly because argv[0] differs from Parse's. The 2000-character program path is cut
    // to its first 1023 characters instead of being rejected; opterr is still 0 from the first
    // Parse.
    std::string argv0(2000, 'u');
    std::string dashP = "-p";
    char* argv[] = {argv0.data(), dashP.data(), nullptr};
    optind = 0;
    ASSERT_EQ(UPDTParseOptions(2, argv, &opts_), UpdtParse::kRun);
    EXPECT_EQ(gszProgramPath, argv0.substr(0, 1023));
}

// Unknown letters and options missing their argument reach the log as "?", since getopt returns
// '?' for both. "-f" and "-b" are named by their letter. Parsing stops at the first bad option, so
// "-v /volume3" after "-z" never applies. "-k" takes only "pre" or "post" exactly, and a bad "-k"
// ends the parse before "-h" is read.
TEST_F(OptionParser, InvalidOptionsStopTheParseAndNameTheLetter) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the updater's log line
        std::string volume;
    } cases[] = {
        {{"-f", "x"}, "updater: invalid option [f]", "/volume1"},
        {{"-b", "x"}, "updater: invalid option [b]", "/volume1"},
        {{"-z"}, "updater: invalid option [?]", "/volume1"},
        {{"-v", "/volume2", "-d"}, "updater: invalid option [?]", "/volume2"},
        {{"-k", "PRE"}, "updater: invalid option for -k [pre/post]", "/volume1"},
        {{"-k", ""}, "updater: invalid option for -k [pre/post]", "/volume1"},
        {{"-v", "/volume2", "-z", "-v", "/volume3"}, "updater: invalid option [?]", "/volume2"},
        {{"-k", "pre ", "-h"}, "updater: invalid option for -k [pre/post]", "/volume1"},
        // The language names a folder: it may not lead out of it.
        {{"-l", "../../etc"}, "updater: invalid option [l]", "/volume1"},
        {{"-l", "enu/x"}, "updater: invalid option [l]", "/volume1"},
        {{"-l", ".."}, "updater: invalid option [l]", "/volume1"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(Parse(c.args), UpdtParse::kInvalid) << what;
        EXPECT_EQ(UpdaterLines(), std::vector<std::string>{c.line}) << what;
        EXPECT_EQ(gszVolumePath, c.volume) << what;
        EXPECT_EQ(gszLanguage, std::string("enu")) << what;
    }
}

// Options before "-h" take effect ("-x" sets fAlwaysDecompress); those after it are never read, so
// neither "-v" nor "-z" acts. An invalid option ahead of "-h" gives kInvalid instead.
TEST_F(OptionParser, HelpEndsTheParseWhereItStands) {
    EXPECT_EQ(Parse({"-x", "-h", "-z"}), UpdtParse::kHelp);
    EXPECT_TRUE(opts_.fAlwaysDecompress);
    EXPECT_EQ(Parse({"-h", "-v", "/volume2"}), UpdtParse::kHelp);
    EXPECT_EQ(gszVolumePath, std::string("/volume1"));
    EXPECT_EQ(Parse({"-z", "-h"}), UpdtParse::kInvalid);
}

// From the table, fDiskCheck wins first: kDiskCheck with network, kDiskCheckRefused without.
// fRecoveryCheck comes next whatever the network. The pre-update check, pre hooks and post hooks
// give their own modes only without network; the pre-update check and post hooks fall back to the
// update flow with it. fSmallUpdate and fFinalPhaseS choose no mode.
TEST(ModeChoice, FollowsTheOrderOfPrecedence) {
    struct Case {
        std::vector<bool UpdateOptions::*> flags;
        bool network;
        UpdtMode mode;
    } cases[] = {
        {{}, false, UpdtMode::kUpdateFlow},
        {{}, true, UpdtMode::kUpdateFlow},
        {{&UpdateOptions::fDiskCheck}, true, UpdtMode::kDiskCheck},
        {{&UpdateOptions::fDiskCheck}, false, UpdtMode::kDiskCheckRefused},
        {{&UpdateOptions::fDiskCheck, &UpdateOptions::fRecoveryCheck}, true, UpdtMode::kDiskCheck},
        {{&UpdateOptions::fDiskCheck, &UpdateOptions::fRecoveryCheck}, false, UpdtMode::kDiskCheckRefused},
        {{&UpdateOptions::fRecoveryCheck}, false, UpdtMode::kRecoveryCheck},
        {{&UpdateOptions::fRecoveryCheck}, true, UpdtMode::kRecoveryCheck},
        {{&UpdateOptions::fRecoveryCheck, &UpdateOptions::fPreUpdateCheck}, false, UpdtMode::kRecoveryCheck},
        {{&UpdateOptions::fPreUpdateCheck, &UpdateOptions::fPreHooks}, false, UpdtMode::kPreUpdateCheck},
        {{&UpdateOptions::fPreHooks, &UpdateOptions::fPostHooks}, false, UpdtMode::kPreHooks},
        {{&UpdateOptions::fPostHooks}, false, UpdtMode::kPostHooks},
        {{&UpdateOptions::fPreUpdateCheck}, true, UpdtMode::kUpdateFlow},
        {{&UpdateOptions::fPostHooks}, true, UpdtMode::kUpdateFlow},
        {{&UpdateOptions::fSmallUpdate, &UpdateOptions::fFinalPhaseS}, false, UpdtMode::kUpdateFlow},
    };
    // Cases are named by index because member pointers print no readable name.
    for (size_t i = 0; i < std::size(cases); ++i) {
        UpdateOptions opts;
        for (auto flag : cases[i].flags) opts.*flag = true;
        EXPECT_EQ(UPDTChooseMode(opts, cases[i].network), cases[i].mode) << "case " << i;
    }
}

}  // namespace
