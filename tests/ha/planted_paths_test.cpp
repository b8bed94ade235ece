// What a local user can put at the library's fixed paths under "/tmp"
// before root's programs get there, tried with the real calls: one table per
// kind of path (markers, files read back, the "/tmp/ha" directory).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha/node.h"
#include "ha/status.h"
#include "ha/util.h"
#include "ha_fixture.h"
#include "sim/appliance/ha_node.h"
#include "support/plant.h"
#include "support/sim.h"

namespace {

using zelm::test::ClearCapturedSyslog;
using zelm::test::InChildWithin;
using zelm::test::kEveryPlant;
using zelm::test::kLocalUser;
using zelm::test::NameOf;
using zelm::test::Plant;
using zelm::test::Planted;
using zelm::test::PlantTargetsUntouched;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

constexpr int kBound = 20;  // seconds; the calls return at once unless they wait on something planted
constexpr char kHaDir[] = "/tmp/ha";
// What the planter's status file says: both nodes online.
constexpr char kForgedNodeStatus[] = "nodeA:ONLINE\nnodeB:ONLINE\n";
// The pair's state when the node status file gives no lines.
constexpr int kStateOfNoLines = 2;

// True when the platform's shared-path rule logged `text` at `level`.
bool RuleLogged(int level, const std::string& text) {
    for (const auto& line : zelm::test::CapturedSyslog()) {
        if (line.level() == level && line.message.starts_with("shared_path:") &&
            line.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True when `path` still holds what PlantAt put there: nothing replaced it
// and nothing was written through it.
bool StillPlanted(const std::string& path, Plant plant, const std::string& content) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    switch (plant) {
        case Plant::kLinkToRootFile:
            return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == zelm::test::kRootSecret;
        case Plant::kLinkToRootDirectory:
            return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(path) == zelm::test::kRootDirectory;
        case Plant::kFifoHeldOpen: return S_ISFIFO(st.st_mode);
        case Plant::kUserFile: return S_ISREG(st.st_mode) && st.st_uid == kLocalUser && ReadTextFile(path) == content;
        case Plant::kUserDirectory: return S_ISDIR(st.st_mode) && st.st_uid == kLocalUser;
    }
    return false;
}

// An empty marker of root's, as root's own programs leave one.
bool IsRootMarker(const char* path) {
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1 &&
           (st.st_mode & 07777) == 0644 && st.st_size == 0;
}

// The active node of a running pair, seen from nodeA (host0).
class HaPlanted : public zelm::test::HaPairTest {
protected:
    void SetUp() override {
        HaPairTest::SetUp();
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
    }

    // Clears `path`, makes the links' targets afresh, forgets the log, then
    // plants. Below "/tmp" the planter gets into a directory of root's only
    // while planting: what stands in it may have come before root made the
    // directory its own, and only so can the rule for the file be reached.
    static Planted Fresh(const char* path, Plant plant, const std::string& content = "planted\n") {
        std::filesystem::remove_all(path);
        zelm::test::PlantTargets();
        ClearCapturedSyslog();
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (parent == "/tmp") return zelm::test::PlantAt(path, plant, content);
        std::filesystem::create_directories(parent);
        EXPECT_EQ(chmod(parent.c_str(), 0777), 0);
        Planted planted = zelm::test::PlantAt(path, plant, content);
        EXPECT_EQ(chmod(parent.c_str(), 0755), 0);
        return planted;
    }

    zelm::test::ClusterStack stack_;
};

// Someone else's marker counts as absent: it neither turns high
// availability on or off nor gives this node a role or a binding.
TEST_F(HaPlanted, MarkersOfOthersCountAsAbsent) {
    struct Case {
        const char* what;
        const char* path;
        sim::HaNode node;
        bool configurationDecides;  // root's running marker is taken away
        int (*call)();
        int expected;
    } cases[] = {
        {"running marker, configuration says no", kHARunningMarker, sim::HaNode::kNotHa, false, HAIsRunning, 0},
        {"not-running marker, configuration says yes", kHANotRunningMarker, sim::HaNode::kPassive, true, HAIsRunning,
         1},
        {"active-role marker on a passive node", kHARoleActiveFile, sim::HaNode::kPassive, false, HAIsRoleActive, 0},
        {"passive-binding marker, no binding", kHAPassiveBindingMarker, sim::HaNode::kActive, false,
         HAIsPassiveBinding, 0},
    };
    for (const Case& c : cases) {
        for (const Plant plant : kEveryPlant) {
            SCOPED_TRACE(std::string(c.what) + ": " + NameOf(plant));
            ASSERT_EQ(sim::MakeHaNode(c.node), "");
            if (c.configurationDecides) std::filesystem::remove(kHARunningMarker);
            const Planted planted = Fresh(c.path, plant);
            InChildWithin(kBound, [&c] { EXPECT_EQ(c.call(), c.expected); });
            EXPECT_TRUE(RuleLogged(LOG_WARNING, std::string("Ignoring ") + c.path + ": "));
            EXPECT_TRUE(PlantTargetsUntouched());
        }
    }
}

// A "no" of the configuration puts a marker of root's where someone else's
// thing stood, without following or entering it.
TEST_F(HaPlanted, NotRunningMarkerTakesThePlaceOfWhatStoodThere) {
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(NameOf(plant));
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
        const Planted planted = Fresh(kHANotRunningMarker, plant);
        InChildWithin(kBound, [] { EXPECT_EQ(HAIsRunning(), 0); });
        EXPECT_TRUE(IsRootMarker(kHANotRunningMarker));
        EXPECT_TRUE(PlantTargetsUntouched());
    }
}

// Files the library reads back: someone else's is read as one that cannot
// be opened, and one that is also written is neither written through nor
// replaced. Their content decides nothing.
TEST_F(HaPlanted, FilesOfOthersAreNotReadBack) {
    WriteTextFile(kHAHostnameOriginalKept, "kept\n");
    struct Case {
        const char* what;
        const char* path;
        const char* forged;
        std::function<void()> calls;
    } cases[] = {
        {"original host name", kHAHostnameOriginal, "intruder\n",
         [] {
             char name[kHAHostnameSize] = {};
             EXPECT_EQ(HAGetOriginalHostname(name), 1);
             EXPECT_STREQ(name, "kept") << "the kept copy, as for a file that cannot be opened";
         }},
        {"node status", kHANodeStatusPath, kForgedNodeStatus,
         [] {
             EXPECT_EQ(HANodeGetCrmStatus("nodeB"), 0);
             EXPECT_EQ(HAGetClusterState(), kStateOfNoLines);
         }},
        {"binding status", kHAStatusPath, "BINDING=\"3\"\n",
         [] {
             int stage = 99;
             EXPECT_EQ(HAGetBindingProgress(&stage), -1);
             EXPECT_EQ(stage, 0);
             EXPECT_EQ(HAIsPassiveBinding(), 0);
             EXPECT_EQ(HASetBindingProgress(5), -1);
         }},
        {"configuration cache", kHAConfCachePath, "ha_hostname=evil\n",
         [] {
             char value[kHAConfValueSize] = {};
             EXPECT_EQ(HAConfGet(HA_CONF_HA_HOSTNAME, 0, value, sizeof value), 0);
             EXPECT_STREQ(value, "pair");
             EXPECT_EQ(HAConfSet(HA_CONF_HA_GATEWAY, 0, "10.0.0.254"), 0) << "the configuration takes it";
         }},
    };
    for (const Case& c : cases) {
        for (const Plant plant : kEveryPlant) {
            SCOPED_TRACE(std::string(c.what) + ": " + NameOf(plant));
            const Planted planted = Fresh(c.path, plant, c.forged);
            InChildWithin(kBound, c.calls);
            EXPECT_TRUE(RuleLogged(LOG_WARNING, std::string("Ignoring ") + c.path + ": "));
            EXPECT_TRUE(StillPlanted(c.path, plant, c.forged));
            EXPECT_TRUE(PlantTargetsUntouched());
        }
    }
}

// "/tmp/ha" made by someone else first: no lock is created, opened or
// followed in it and no status is read from it; every lock type fails with
// the line that names the directory.
TEST_F(HaPlanted, LockAndStatusDirectoryOfOthersIsNotEntered) {
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(NameOf(plant));
        const Planted planted = Fresh(kHaDir, plant);
        std::set<std::string> names;
        if (plant == Plant::kUserDirectory) {
            ASSERT_TRUE(zelm::test::AsLocalUser([] {
                FILE* out = std::fopen(kHANodeStatusPath, "w");
                return out != nullptr && std::fputs(kForgedNodeStatus, out) >= 0 && std::fclose(out) == 0;
            }));
            names = zelm::test::NamesIn(kHaDir);
        }
        InChildWithin(kBound, [] {
            for (const HAResourceLockRow& row : HA_RESOURCE_LOCKS) {
                FILE* slot = nullptr;
                EXPECT_EQ(HAResourceLock(&slot, row.type, 0), -1) << row.path;
                EXPECT_EQ(slot, nullptr);
            }
            EXPECT_EQ(HANodeGetCrmStatus("nodeB"), 0);
            EXPECT_EQ(HAGetClusterState(), kStateOfNoLines);
        });
        EXPECT_TRUE(RuleLogged(LOG_ERR, "Not using /tmp/ha/: "));
        EXPECT_FALSE(SyslogContains(": failed to fopen ")) << "the directory's line is the only one";
        EXPECT_TRUE(StillPlanted(kHaDir, plant, "planted\n"));
        if (plant == Plant::kUserDirectory) {
            EXPECT_EQ(zelm::test::NamesIn(kHaDir), names) << "nothing made inside";
        }
        EXPECT_TRUE(PlantTargetsUntouched());
    }
}

}  // namespace
