// Every file call and program start of the post-action failed in turn, once
// and from then on: a clean full update counts the calls on the volume, the
// system partition and the scratch list by cp, grep, xz, mv, cksum, rm and
// the updater, and the program starts; then one run per call fails exactly
// that call (of more than three calls of one kind: the first, the middle and
// the last). A run ends with 0 (the copy's failure only logged) or 26; after
// 26 nothing is staged and the package is whole, byte for byte; after either
// nothing is lost, "/tmpRoot" is unmounted, no child is left, and
// "/.zelm/patch" is the previous copy or the complete new one.
#include <tuple>

#include "platform/cksum.h"
#include "staging_fixture.h"
#include "support/fault_walk.h"
#include "updater/result_codes.h"

namespace staging_test {
namespace {

using sim::faults::FileFault;
using sim::faults::FileRule;
using sim::faults::Op;

constexpr unsigned kNever = 1000000000;
constexpr char kPristine[] = "/tmp/pristine-package";

struct Operation {
    Op op;
    const char* name;
};

void PrintTo(const Operation& operation, std::ostream* os) {
    *os << operation.name;
}

constexpr Operation kOperations[] = {
    {Op::kOpen, "open"},     {Op::kRead, "read"},     {Op::kWrite, "write"}, {Op::kFsync, "fsync"},
    {Op::kUnlink, "unlink"}, {Op::kRename, "rename"}, {Op::kExec, "exec"},
};

// Row names as the post-action stages them: (update directory, volume).
const std::vector<std::pair<std::string, std::string>> kMoved = {
    {"packages", "ZelmUpgradePackages"},
    {"indexdb.txz", "ZelmUpgradeIndexdb.txz"},
    {"zelmhdpack_img.txz", "ZelmUpgradeZelmhdpackImg.txz"},
    {"sas_fw_upgrade_tool", "sas_fw_upgrade_tool"},
};

// Which of `count` calls of one kind fail in turn: each of up to three; of
// more (the chunks of one stream, one file after another), the first, the
// middle and the last, where a stream starts, runs and ends, so the walk
// stays short enough to run under the sanitizers too.
std::vector<unsigned> CallsToFail(unsigned count) {
    if (count <= 3) {
        std::vector<unsigned> all;
        for (unsigned nth = 1; nth <= count; ++nth) all.push_back(nth);
        return all;
    }
    return {1, (count + 1) / 2, count};
}

class StagingFaultWalk : public Staging, public testing::WithParamInterface<std::tuple<Operation, bool>> {
protected:
    sim::PackageSpec Spec() const override {
        sim::PackageSpec spec = Staging::Spec();
        spec.systemBytes = 96 * 1024;  // few reads and writes per file, many files
        spec.packagesBytes = 8 * 1024;
        return spec;
    }

    void SetUp() override {
        Staging::SetUp();
        if (HasFatalFailure()) return;
        // The previous copy comes from another package, so a mixture shows.
        sim::PackageSpec old = Spec();
        old.seed = "previous";
        MakePackage(old);
        ASSERT_EQ(PostAction(), UPDT_OK);
        ASSERT_EQ(UPDTMigrationCopyDrop(), 0);
        previous_ = MigrationCopy();
        ASSERT_FALSE(previous_.empty());
        MakePackage(Spec());
        fs::remove_all(kPristine);
        fs::copy(kUpdateDir, kPristine, fs::copy_options::recursive);
        Reset();
    }

    // The package whole in its directory, nothing staged, the previous copy in place.
    void Reset() {
        ASSERT_EQ(chdir("/"), 0);
        fs::remove_all(kUpdateDir);
        fs::copy(kPristine, kUpdateDir, fs::copy_options::recursive);
        for (const auto& [name, bytes] : Staged()) fs::remove_all(std::string(kVolume) + "/" + name);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        if (MigrationCopy() != previous_) {
            fs::create_directories(kCopyMount);
            ASSERT_EQ(sim::RunProgram({"/bin/mount", kSysDevice, kCopyMount}), "");
            const std::string copy = std::string(kCopyMount) + kMigrationCopyDir;
            fs::remove_all(std::string(kCopyMount) + "/.zelm");
            fs::create_directories(copy);
            for (const auto& [name, bytes] : previous_) zelm::test::WriteTextFile(copy + "/" + name, bytes);
            ASSERT_EQ(sim::RunProgram({"/bin/umount", kCopyMount}), "");
        }
    }

    std::vector<FileRule> Watched() const {
        const Op op = std::get<0>(GetParam()).op;
        std::vector<FileRule> rules;
        if (op == Op::kExec) {
            for (const char* program : {"/bin/cp", "/bin/grep", "/usr/bin/xz", "/bin/mv", "/usr/bin/cksum", "/bin/rm",
                                        "/bin/mkdir", "/bin/mount", "/bin/sh"}) {
                rules.push_back(FileFault(program, op, kNever, EACCES));
            }
            return rules;
        }
        for (const std::string& program : {std::string("cp"), std::string("grep"), std::string("xz"),
                                           std::string("mv"), std::string("cksum"), std::string("rm"),
                                           std::string("sh"), zelm::test::ThisProcessName()}) {
            for (const char* path : {"/volume1/", "/tmpRoot/", "/tmp/checksum.zelm.recover"}) {
                rules.push_back(FileFault(path, op, kNever, op == Op::kWrite ? ENOSPC : EIO, 1, program));
            }
        }
        return rules;
    }

    // Nothing lost: each package file is in the update directory or staged, byte for byte.
    void ExpectNothingLost() {
        const Tree pristine = ReadTree(kPristine);
        const Tree left = ReadTree(kUpdateDir);
        for (const auto& [from, to] : kMoved) {
            const bool staged = fs::exists(std::string(kVolume) + "/" + to);
            const bool home = fs::exists(std::string(kUpdateDir) + "/" + from);
            EXPECT_NE(staged, home) << from;
            if (from == "packages") {
                const std::string where = home ? std::string(kUpdateDir) + "/packages" : std::string(kVolume) + "/" + to;
                EXPECT_TRUE(ReadTree(where) == ReadTree(std::string(kPristine) + "/packages"));
            } else if (home) {
                EXPECT_EQ(left.at(from), pristine.at(from)) << from;
            } else {
                EXPECT_EQ(zelm::test::ReadTextFile(std::string(kVolume) + "/" + to), pristine.at(from)) << from;
            }
        }
        EXPECT_EQ(left.count("hda1.tgz"), 1u);
        if (left.count("hda1.tgz")) {
            EXPECT_TRUE(left.at("hda1.tgz") == pristine.at("hda1.tgz"));
        }
    }

    Tree previous_;
};

TEST_P(StagingFaultWalk, PostActionCallsFailedInTurn) {
    const bool persistent = std::get<1>(GetParam());
    Tree fresh;
    // The post-action's own calls: the walk's runs make no others.
    const auto counted =
        zelm::test::CountWatchedFileCalls(Watched(), [&] { Reset(); }, [&] { ASSERT_EQ(PostAction(), UPDT_OK); });
    Reset();
    ASSERT_EQ(PostAction(), UPDT_OK);
    fresh = MigrationCopy();
    ASSERT_EQ(UPDTMigrationCopyPutBack(), 0);
    ASSERT_FALSE(fresh.empty());
    ASSERT_FALSE(fresh == previous_);
    if (std::get<0>(GetParam()).op != Op::kFsync) {
        ASSERT_FALSE(counted.empty()) << "no watched call";
    }
    const std::string unpacked = UnpackedArchive();

    for (const auto& [watched, count] : counted) {
        for (const unsigned nth : CallsToFail(count)) {
            SCOPED_TRACE(sim::faults::FormatFileRule(watched) + " call " + std::to_string(nth) + " of " +
                         std::to_string(count) + (persistent ? " from then on" : " once"));
            Reset();
            if (HasFatalFailure()) return;
            FileRule rule = watched;
            rule.nth = nth;
            rule.count = persistent ? sim::faults::kPersistent : 1;
            ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
            const int result = PostAction();
            EXPECT_TRUE(sim::faults::FileRuleFired(0, rule)) << "the run never reached the call this point fails";
            sim::faults::ClearFaults();

            ASSERT_TRUE(result == UPDT_OK || result == UPDT_ERR_STAGE_ARCHIVE) << result;
            EXPECT_FALSE(Mounted(kTmpRoot));
            EXPECT_TRUE(ChildrenLeft().empty());
            const Tree copy = MigrationCopy();
            EXPECT_TRUE(copy == previous_ || copy == fresh) << Names(copy);
            if (result == UPDT_ERR_STAGE_ARCHIVE) {
                EXPECT_TRUE(Staged().empty()) << Names(Staged());
                EXPECT_TRUE(ReadTree(kUpdateDir) == ReadTree(kPristine)) << Names(ReadTree(kUpdateDir));
                // The flow's rollback: the previous copy is back.
                EXPECT_EQ(UPDTMigrationCopyPutBack(), 0);
                EXPECT_TRUE(MigrationCopy() == previous_);
            } else {
                const Tree staged = Staged();
                ASSERT_EQ(staged.count("ZelmUpgrade.tar"), 1u) << Names(staged);
                EXPECT_TRUE(staged.at("ZelmUpgrade.tar") == unpacked);
                EXPECT_EQ(ZELMCksumFileVerify(kVolume, 0), 0);
                ExpectNothingLost();
                UPDTMigrationCopyDrop();
                EXPECT_TRUE(MigrationCopy() == copy);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, StagingFaultWalk,
                         testing::Combine(testing::ValuesIn(kOperations), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Operation, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "FromThenOn" : "Once");
                         });

}  // namespace
}  // namespace staging_test
