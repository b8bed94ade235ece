// Every call of the eight-partition write failed in turn, once and for good:
// the re-format's two layout requests and dd's opens and writes of every
// partition, for a plan that re-formats and one that does not. Each failure
// must end the write with -1, and the rollback must then give back every
// byte of the chip and its layout.
#include <tuple>

#include "flash_fixture.h"
#include "msys_fixture.h"
#include "support/fault_walk.h"

namespace msys_test {
namespace {

using sim::faults::Op;

// Partitions of one or two units, so dd makes few writes: "zImage"
// outgrows its two units in the re-formatting plan and takes one from "rd.gz".
constexpr Layout kWalkLayout = {
    {1, 2, 2, 1, 1, 1, 1, 1},
    {100, kUnit + 10, kUnit, 100, 100, 100, 200, 300},
};

enum class PlanKind { kReformat, kInPlace };

void PrintTo(PlanKind kind, std::ostream* os) {
    *os << (kind == PlanKind::kReformat ? "re-format" : "in place");
}

using WalkParam = std::tuple<PlanKind, int, bool>;  // plan, watched call (index), persistent

const zelm::test::WatchedOp& Watched(int index) {
    static const zelm::test::WatchedOp calls[] = {
        {Op::kFormat, "", "format"}, {Op::kSetParts, "", "setparts"}, {Op::kOpen, "dd", "dd open"}, {Op::kWrite, "dd", "dd write"}};
    return calls[index];
}

class MSysFaultWalk : public MSysFlash, public testing::WithParamInterface<WalkParam> {
protected:
    void SetUp() override {
        MSysFlash::SetUp();
        Build(kWalkLayout);
        const bool reformat = std::get<0>(GetParam()) == PlanKind::kReformat;
        PutImage(kZImage, Image("new kernel", (reformat ? 3 : 2) * kUnit - 5));
        PutImage(kSpare, Image("new spare", 1000));
        ASSERT_EQ(Plan(), 0);
        ASSERT_EQ(Backup(), 0);
        std::copy(std::begin(gMtdPatchInfo), std::end(gMtdPatchInfo), plan_);
        before_ = CaptureChip();
    }

    // The chip, the plan and the flag as they were before the write.
    void Restore() {
        zelm::test::BuildTestFlash(spec_);
        std::copy(std::begin(plan_), std::end(plan_), gMtdPatchInfo);
        formatted_ = 0;
    }

    UPDT_PATCH_INFO plan_[kPatchTableRows] = {};
    ChipState before_;
};

TEST_P(MSysFaultWalk, EveryCallFailedInTurnIsRolledBack) {
    const PlanKind kind = std::get<0>(GetParam());
    const int watched = std::get<1>(GetParam());
    const bool persistent = std::get<2>(GetParam());
    const zelm::test::WatchedOp& call = Watched(watched);
    const auto calls = zelm::test::CountWatchedCalls({call}, kMSysPartitionCount, [&] {
        ASSERT_EQ(Patch(), 0);
        EXPECT_EQ(formatted_, kind == PlanKind::kReformat ? 1 : 0);
        EXPECT_EQ(sim::ReadPartition(kSpare).substr(0, 1000), Image("new spare", 1000));
    });
    ASSERT_FALSE(HasFatalFailure());
    if (kind == PlanKind::kInPlace && (call.op == Op::kFormat || call.op == Op::kSetParts)) {
        EXPECT_TRUE(calls.empty()) << "a plan that fits re-formats nothing";
        return;
    }
    ASSERT_FALSE(calls.empty()) << "the clean run made no " << call.name << " call";

    zelm::test::FailEachCallInTurn(
        calls, persistent, EIO, [&] { Restore(); }, [&] { return Patch(); },
        [&](const sim::faults::Rule&, int result) {
            ASSERT_EQ(result, -1);
            ASSERT_EQ(RollBack(), 0);
            ASSERT_TRUE(CaptureChip() == before_) << "the rollback left another flash";
        });
}

std::string WalkName(const testing::TestParamInfo<WalkParam>& info) {
    const auto [kind, watched, persistent] = info.param;
    std::string name = kind == PlanKind::kReformat ? "reformat_" : "in_place_";
    for (char c : Watched(watched).name) name += c == ' ' ? '_' : c;
    return name + (persistent ? "_persistent" : "_once");
}

INSTANTIATE_TEST_SUITE_P(WriteCalls, MSysFaultWalk,
                         testing::Combine(testing::Values(PlanKind::kReformat, PlanKind::kInPlace),
                                          testing::Range(0, 4), testing::Bool()),
                         WalkName);

}  // namespace
}  // namespace msys_test
