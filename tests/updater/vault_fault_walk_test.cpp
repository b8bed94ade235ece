// Every file call of a re-seal below "/.system_info" failed in turn: a
// clean re-seal counts the calls of each kind, then one pre walk per call
// fails exactly that call. The walk always goes on; the vault is the old
// one byte for byte with every library in place, or the re-sealed one with
// the libraries gone, never anything between.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/appliance/ha_node.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "updater/hooks.h"
#include "vault_fixture.h"

namespace {

using namespace zelm::test;
using sim::faults::FileFault;
using sim::faults::Op;

// Path prefix given to every file rule, so only file calls on paths below the vault's folder are
// counted or failed.
constexpr char kBelowVault[] = "/.system_info/";
// Passed as the call number to fail in CountCalls; a run never makes this many calls of one kind,
// so those rules only watch and count.
constexpr unsigned kNever = 1000000000;

// One kind of file call, the name that labels it in failure messages, and the errno returned when
// a call of that kind is failed.
struct Operation {
    Op op;
    const char* name;
    int error;
};

// CountCalls returns its counts in this order, and the test indexes them by it: counts[0] is
// opens, counts[2] writes and counts[4] renames.
constexpr Operation kOperations[] = {
    {Op::kOpen, "open", EACCES}, {Op::kRead, "read", EIO},       {Op::kWrite, "write", ENOSPC},
    {Op::kFsync, "fsync", EIO},  {Op::kRename, "rename", EROFS}, {Op::kUnlink, "unlink", EIO},
};

class VaultFaultWalk : public testing::Test {
protected:
    // Both expected vault files come from the independent derivation with the same nonce and
    // record, one under the legacy key and one under the current key, so each outcome of a run can
    // be told apart byte for byte.
    void SetUp() override {
        LayOutIdentity(id_);
        auto vectors = ExpectedVectors(id_);
        legacy_ = SealedVault(vectors["legacy_key"], vectors["nonce"], SampleRecord());
        resealed_ = SealedVault(vectors["key"], vectors["nonce"], SampleRecord());
        ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
        WriteTextFile("/etc.defaults/VERSION", "buildnumber=\"23000\"\n");
    }
    // Rules are cleared so none reach the next test, and every cpuinfo binding made by
    // LayOutIdentity is undone.
    void TearDown() override {
        sim::faults::ClearFaults();
        UnbindCpuInfo();
    }

    // Each pass starts from the same state: the folder holds only the legacy vault and every
    // library is back; the entry count at the end of each pass relies on this.
    void PlaceLegacyVault() {
        std::filesystem::remove_all("/.system_info");
        std::filesystem::create_directories("/.system_info");
        PlaceVault(legacy_);
        PlaceVaultLibraries();
    }

    // The calls of each kind one clean re-seal makes below the vault's folder.
    std::vector<unsigned> CountCalls() {
        PlaceLegacyVault();
        std::vector<sim::faults::FileRule> rules;
        // Rule i watches kind i of kOperations, so WatchedFileCalls(i) below is that kind's count.
        for (const Operation& operation : kOperations) rules.push_back(FileFault(kBelowVault, operation.op, kNever, EIO));
        EXPECT_TRUE(sim::faults::SetFileFaults(rules));
        EXPECT_EQ(UPDTHookRun(1), 0);
        std::vector<unsigned> counts;
        for (size_t i = 0; i < rules.size(); ++i) counts.push_back(sim::faults::WatchedFileCalls(i));
        // Cleared before the check below, whose read of the vault is itself a call below the
        // watched folder.
        sim::faults::ClearFaults();
        EXPECT_EQ(ReadTextFile(kVaultPath), resealed_) << "the clean run re-seals";
        return counts;
    }

    MachineIdentity id_;
    std::string legacy_, resealed_;
};

TEST_F(VaultFaultWalk, EveryCallFailedInTurnLeavesTheOldVaultOrTheNewOne) {
    const std::vector<unsigned> counts = CountCalls();
    // Without at least one open, one write and one rename the walk would fail almost nothing.
    EXPECT_GT(counts[0], 0u);
    EXPECT_GT(counts[2], 0u) << "the sealed bytes reach the disk through a watched write";
    EXPECT_GT(counts[4], 0u);
    for (size_t kind = 0; kind < std::size(kOperations); ++kind) {
        const Operation& operation = kOperations[kind];
        // Call numbers start at 1; with three writes counted, for example, three passes fail write
        // 1, then write 2, then write 3, each on a fresh legacy vault.
        for (unsigned nth = 1; nth <= counts[kind]; ++nth) {
            const std::string what = std::string(operation.name) + " call " + std::to_string(nth);
            PlaceLegacyVault();
            ClearCapturedSyslog();
            const auto rule = FileFault(kBelowVault, operation.op, nth, operation.error);
            // The single rule sits at index 0, which is the index FileRuleFired checks below.
            ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
            EXPECT_EQ(UPDTHookRun(1), 0) << what << ": a soft row never stops the walk";
            // Without this a pass whose nth call never came would still show the old vault and
            // pass as a handled failure.
            EXPECT_TRUE(sim::faults::FileRuleFired(0, rule)) << what << ": the run never reached this call";
            sim::faults::ClearFaults();
            const std::string vault = ReadTextFile(kVaultPath);
            const size_t libraries = VaultLibrariesPresent();
            // Only two outcomes pass: the new vault with no library left, or the old vault with
            // every library and the action failure logged; a new vault with libraries left, or an
            // old one with some removed, fails.
            if (vault == resealed_) {
                EXPECT_EQ(libraries, 0u) << what;
            } else {
                EXPECT_EQ(vault, legacy_) << what;
                EXPECT_EQ(libraries, kVaultLibraries.size()) << what;
                EXPECT_TRUE(SyslogContains("failed to execute action: 23722")) << what;
            }
            size_t entries = 0;
            // Only non-directory entries are counted; one means the vault alone remains.
            for (const auto& entry : std::filesystem::directory_iterator("/.system_info")) entries += !entry.is_directory();
            EXPECT_EQ(entries, 1u) << what << ": no temporary file left";
        }
    }
}

}  // namespace
