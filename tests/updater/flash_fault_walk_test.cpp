// Every step of the flash write failed in turn, once and for good: a clean
// run counts the calls of each step on each device, then one run per call
// fails exactly that call. A failure the write retries must leave the same
// flash as the clean run; any other ends the write with -1, and the
// rollback must then give back the flash exactly as it was.
#include <tuple>

#include "flash_fixture.h"
#include "support/fault_walk.h"

namespace flash_test {
namespace {

using sim::faults::Op;

constexpr int kWrittenRows[] = {kRedBoot, kZImage, kRdGz, kVendor};

struct Step {
    Op op;
    const char* name;
    bool retried;  // a single failure is absorbed by another attempt
};

// unlock, erase step, copy chunk, verify chunk, geometry change, directory rewrite
constexpr Step kSteps[] = {
    {Op::kUnlock, "unlock", true},      {Op::kErase, "erase", true},        {Op::kWrite, "write", true},
    {Op::kRead, "read", true},          {Op::kPartSize, "partsize", false}, {Op::kFisEntry, "fisentry", false},
};

void PrintTo(const Step& step, std::ostream* os) {
    *os << step.name;
}

class FaultWalk : public FlashUpdate, public testing::WithParamInterface<std::tuple<Step, bool>> {
protected:
    // Every partition full of old data, so no failed erase step goes
    // unnoticed, and images that fill their partitions; the kernel needs
    // one block more than it has and takes it from the ramdisk.
    void SetUp() override {
        FlashUpdate::SetUp();
        const uint32_t sizes[] = {128 * kKiB, 576 * kKiB, 192 * kKiB, kBlock, kBlock, kBlock};
        for (int i = 0; i < kMtdPartitionCount; ++i) {
            auto& p = spec_.partitions[i];
            p.size = sizes[i];
            if (i != kDirectory) p.image = sim::PatternImage("old " + p.name, p.size - 100);
        }
        Build();
        LockWrittenPartitions();
        PutImage("RedBoot.msys", sim::PatternImage("new boot", 128 * kKiB - 100));
        PutImage("zImage", sim::PatternImage("new kernel", 640 * kKiB - 100));
        PutImage("rd.bin", sim::PatternImage("new ramdisk", 128 * kKiB - 100));
        PutImage("vendor", sim::PatternImage("new vendor", kBlock - 100));
        ASSERT_EQ(Plan(), 0);
        ASSERT_EQ(Backup(), 0);
        std::copy(std::begin(gMtdPatchInfo), std::end(gMtdPatchInfo), plan_);
        before_ = CaptureFlash(spec_);
    }

    // Locked as the flash comes up, so a skipped unlock shows. (The
    // directory stays unlocked: nothing in the write unlocks it.)
    static void LockWrittenPartitions() {
        for (int row : kWrittenRows) ASSERT_EQ(ZELMMTDILock(UPDT_MTD_DEV_TABLE[row].szDevice, 1), 0);
    }

    // The flash and the plan as they were before the write.
    void Restore() {
        zelm::test::BuildTestFlash(spec_);
        LockWrittenPartitions();
        std::copy(std::begin(plan_), std::end(plan_), gMtdPatchInfo);
    }

    UPDT_PATCH_INFO plan_[kPatchTableRows] = {};
    FlashState before_;
};

TEST_P(FaultWalk, EveryCallFailedInTurn) {
    const Step step = std::get<0>(GetParam());
    const bool persistent = std::get<1>(GetParam());

    // The clean run: how many calls of this step each device gets, and the flash it leaves.
    FlashState after;
    const auto calls = zelm::test::CountWatchedCalls({{step.op, ProcessName(), step.name}}, kMtdPartitionCount, [&] {
        ASSERT_EQ(Patch(), 0);
        after = CaptureFlash(spec_);
        for (int row : kWrittenRows) {
            const std::string image = zelm::test::ReadTextFile(std::string(kUpdateDir) + "/" + Row(row).szFile);
            ASSERT_EQ(sim::ReadPartition(row), AsFlashed(image, Row(row).size)) << Row(row).szPart;
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(calls.empty()) << "the clean run made no " << step.name << " call";

    zelm::test::FailEachCallInTurn(
        calls, persistent, EIO, [&] { Restore(); }, [&] { return Patch(); },
        [&](const sim::faults::Rule&, int result) {
            if (step.retried && !persistent) {
                ASSERT_EQ(result, 0);
                ASSERT_TRUE(CaptureFlash(spec_) == after) << "a retried failure left another flash";
            } else {
                ASSERT_EQ(result, -1);
                ASSERT_EQ(RollBack(), 0);
                ASSERT_TRUE(CaptureFlash(spec_) == before_) << "the rollback left another flash";
            }
        });
}

std::string StepName(const testing::TestParamInfo<std::tuple<Step, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_persistent" : "_once");
}

INSTANTIATE_TEST_SUITE_P(WriteSteps, FaultWalk, testing::Combine(testing::ValuesIn(kSteps), testing::Bool()), StepName);

}  // namespace
}  // namespace flash_test
