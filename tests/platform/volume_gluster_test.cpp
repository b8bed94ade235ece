// Which volumes the cluster storage uses: "@brick" entries in the volume's
// root on a storage node.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/in_child.h"
#include "platform/volume.h"
#include "sim/appliance/identity.h"
#include "sim/appliance/volumes.h"
#include "support/sim.h"

namespace {

using zelm::test::InChild;
using zelm::test::SyslogContains;

// These three specs give the three answers the check can have: a storage node looks at volume
// roots, another role answers 0, and a role value that cannot be read makes the check fail with
// -1.
const sim::ClusterStorageSpec kStorageNode{"yes", true, "cluster-7", "1"};
const sim::ClusterStorageSpec kOtherRole{"yes", true, "cluster-7", "2"};
const sim::ClusterStorageSpec kBrokenRole{"yes", true, "cluster-7", "123456789"};

sim::VolumeSpec Volume(const std::string& mountPoint, std::vector<std::string> bricks) {
    sim::VolumeSpec volume;
    volume.mountPoint = mountPoint;
    volume.bricks = std::move(bricks);
    return volume;
}

// Every test starts from the same four volumes: /volume2's entry lacks the "@brick" ending, and
// the snapshot root /volume1.snap_2 gets its own "@brick" entry.
class VolumeGluster : public ::testing::Test {
protected:
    void SetUp() override {
        sim::VolumeLayout layout;
        layout.volumes = {Volume("/volume1", {"gv0@brick"}), Volume("/volume2", {"brick-but-not-ours"}),
                          Volume("/volumeX1", {"gv1@brick"}), Volume("/volumeUSB1/usbshare1", {"gv2@brick"})};
        ASSERT_EQ(sim::LayOutVolumes(layout), "");
        std::filesystem::create_directories("/volume1.snap_2/old@brick");
    }
};

TEST_F(VolumeGluster, OnAStorageNodeTheRootIsListed) {
    ASSERT_EQ(sim::LayOutClusterStorage(kStorageNode), "");
    ASSERT_EQ(sim::LayOutDualHead(false), "");
    struct Case {
        const char* path;
        int result;
    } cases[] = {
        {"/volume1", 1},
        {"/volume1/share/deep", 1},
        {"/volume1.snap_2/x", 1},
        {"/volume2/share", 0},
        {"/volumeX1/share", 0},            // no dual head
        {"/volumeUSB1/usbshare1/x", 0},    // external roots are never looked at
        {"/volume3/share", -1},            // no such root
        {"/mnt/x", -1},                    // no volume path
    };
    // 1 means the root holds an "@brick" entry and 0 means it does not; -1 means the path has no
    // root or that root does not exist.
    for (const Case& c : cases) EXPECT_EQ(ZELMVolumeIsUsedByGlusterfs(c.path), c.result) << c.path;
    // A null path fails with -1 and logs "Bad Parameter.".
    EXPECT_EQ(ZELMVolumeIsUsedByGlusterfs(nullptr), -1);
    EXPECT_TRUE(SyslogContains("volume_is_used_by_glusterfs:"));
    EXPECT_TRUE(SyslogContains("Bad Parameter."));
}

TEST_F(VolumeGluster, ExpansionUnitRootsOnlyWithDualHead) {
    ASSERT_EQ(sim::LayOutClusterStorage(kStorageNode), "");
    for (bool dualHead : {false, true}) {
        ASSERT_EQ(sim::LayOutDualHead(dualHead), "");
        // The answer for the expansion-unit root follows the dual-head setting: 1 with dual head,
        // 0 without.
        InChild([dualHead] { EXPECT_EQ(ZELMVolumeIsUsedByGlusterfs("/volumeX1/share"), dualHead ? 1 : 0); });
    }
}

// When the node is not a storage node the answer is 0 even for a root that does not exist and for
// a path that is no volume path, so no root is read.
TEST_F(VolumeGluster, NoStorageNodeAnswersNoWithoutLookingAtTheVolume) {
    for (const sim::ClusterStorageSpec& spec : {kOtherRole, sim::ClusterStorageSpec{"no", true, "c", "1"}}) {
        ASSERT_EQ(sim::LayOutClusterStorage(spec), "");
        for (const char* path : {"/volume1", "/volume3/share", "/mnt/x"}) {
            EXPECT_EQ(ZELMVolumeIsUsedByGlusterfs(path), 0) << path;
        }
    }
    ASSERT_EQ(sim::LayOutClusterStorage(kBrokenRole), "");
    // A role that cannot be read makes the check fail with -1 instead of answering 0.
    EXPECT_EQ(ZELMVolumeIsUsedByGlusterfs("/volume1"), -1);
    EXPECT_TRUE(SyslogContains("Failed to check storage node of glusterservice."));
}

}  // namespace
