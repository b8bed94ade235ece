// Whether high availability runs and this node is active, from the marker
// files and the configuration; the library's log line.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "ha/ha.h"
#include "sim/appliance/ha_node.h"
#include "support/sim.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::WriteTextFile;

constexpr char kDefaults[] = "/etc.defaults/zelminfo.conf";
constexpr char kLive[] = "/etc/zelminfo.conf";

bool Exists(const char* path) {
    return access(path, F_OK) == 0;
}

class HaState : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {kDefaults, kLive, kHARunningMarker, kHANotRunningMarker, kHARoleActiveFile}) {
            std::filesystem::remove_all(path);
        }
    }
};

TEST_F(HaState, RunningFromMarkersOrConfiguration) {
    struct Case {
        const char* name;
        bool runningMarker, notRunningMarker;
        const char* defaults;  // nullptr: no file
        const char* live;
        int result;
        bool notRunningAfter;
    } cases[] = {
        {"running marker alone", true, false, nullptr, nullptr, 1, false},
        {"running marker beats the other", true, true, nullptr, nullptr, 1, true},
        {"not-running marker beats a yes", false, true, "support_ha=yes\n", "runha=yes\n", 0, true},
        {"yes in any case, no marker made", false, false, "support_ha=yes\n", "runha=YES\n", 1, false},
        {"runha absent", false, false, "support_ha=yes\n", "other=yes\n", 0, true},
        {"support_ha no", false, false, "support_ha=no\n", "runha=yes\n", 0, true},
        {"no configuration at all", false, false, nullptr, nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.runningMarker) WriteTextFile(kHARunningMarker, "");
        if (c.notRunningMarker) WriteTextFile(kHANotRunningMarker, "");
        if (c.defaults != nullptr) WriteTextFile(kDefaults, c.defaults);
        if (c.live != nullptr) WriteTextFile(kLive, c.live);
        EXPECT_EQ(HAIsRunning(), c.result);
        EXPECT_EQ(Exists(kHANotRunningMarker), c.notRunningAfter);
    }
}

TEST_F(HaState, YesIsReadAgainButNoSticks) {
    WriteTextFile(kDefaults, "support_ha=yes\n");
    WriteTextFile(kLive, "runha=yes\n");
    EXPECT_EQ(HAIsRunning(), 1);
    WriteTextFile(kLive, "runha=no\n");
    EXPECT_EQ(HAIsRunning(), 0) << "a yes is never kept";
    WriteTextFile(kLive, "runha=yes\n");
    EXPECT_EQ(HAIsRunning(), 0) << "the no marker answers until someone removes it";
    std::filesystem::remove(kHANotRunningMarker);
    EXPECT_EQ(HAIsRunning(), 1);
}

TEST_F(HaState, RoleActiveNeedsHighAvailabilityAndARegularFile) {
    struct Case {
        const char* name;
        bool running;
        int roleFile;  // 0 none, 1 regular file, 2 directory
        int result;
    } cases[] = {
        {"active", true, 1, 1},
        {"passive", true, 0, 0},
        {"role file as a directory", true, 2, 0},
        {"role file while not running", false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteTextFile(c.running ? kHARunningMarker : kHANotRunningMarker, "");
        if (c.roleFile == 1) WriteTextFile(kHARoleActiveFile, "");
        if (c.roleFile == 2) std::filesystem::create_directory(kHARoleActiveFile);
        EXPECT_EQ(HAIsRoleActive(), c.result);
    }
}

TEST_F(HaState, ApplianceNodesAnswerAsTheirRole) {
    WriteTextFile(kDefaults, "unique=zelm_x\n");
    struct Case {
        sim::HaNode node;
        int running, active;
    } cases[] = {{sim::HaNode::kActive, 1, 1}, {sim::HaNode::kPassive, 1, 0}, {sim::HaNode::kNotHa, 0, 0},
                 {sim::HaNode::kActive, 1, 1}};  // after a kept "no"
    for (const auto& c : cases) {
        ASSERT_EQ(sim::MakeHaNode(c.node), "");
        EXPECT_EQ(HAIsRunning(), c.running);
        EXPECT_EQ(HAIsRoleActive(), c.active);
    }
    EXPECT_NE(zelm::test::ReadTextFile(kDefaults).find("unique=zelm_x\n"), std::string::npos)
        << "other keys of the model's configuration stay";
}

// The source name a library file would carry.
constexpr char kSourceName[] = "conf";

// Logs at a level given at compile time; the line of the call. The level
// reaches the consteval word lookup through a type: clang 14 does not take a
// template parameter itself as the argument of a consteval call.
template <int Level>
int LogAt(const char* text) {
    // On one line, so that __LINE__ is the logged line.
    HA_LOG((std::integral_constant<int, Level>::value), "%s %d", text, Level); return __LINE__;
}

TEST(HaLog, PrefixCarriesLevelWordSourceAndLineAtUserFacility) {
    ClearCapturedSyslog();
    const int first = LogAt<LOG_ERR>("a");
    // Facility and options opened by someone else in between do not carry
    // over; the identity does (the log call has none of its own).
    openlog("other", 0, LOG_DAEMON);
    const struct {
        int level;
        const char* word;
        int line;
    } expected[] = {
        {LOG_ERR, "ERROR", first},
        {LOG_WARNING, "WARN", LogAt<LOG_WARNING>("b")},
        {LOG_NOTICE, "NOTICE", LogAt<LOG_NOTICE>("c")},
        {LOG_INFO, "INFO", LogAt<LOG_INFO>("d")},
        {LOG_DEBUG, "DEBUG", LogAt<LOG_DEBUG>("e")},
    };
    const auto lines = CapturedSyslog();
    ASSERT_EQ(lines.size(), std::size(expected));
    EXPECT_EQ(lines[0].ident, program_invocation_short_name);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& line = lines[i];
        const auto& e = expected[i];
        EXPECT_EQ(line.priority, LOG_USER | e.level);
        EXPECT_NE(line.raw.find("[" + std::to_string(getpid()) + "]: "), std::string::npos) << line.raw;
        EXPECT_EQ(line.message, std::string("[HA-") + e.word + "] conf.cpp:" + std::to_string(e.line) + ": " +
                                    static_cast<char>('a' + i) + " " + std::to_string(e.level));
    }
}

}  // namespace
