// Every file call and program start of the eMMC boot-image update failed in
// turn, once and for good: a clean decide, backup, install and verify counts
// the calls on each watched path by each program; then one run per call
// fails exactly that call. A failed backup leaves the boot partition as it
// was; a failed install or verify is followed by a restore that gives back
// every file byte for byte, none added or missing; a run that still
// succeeds leaves what the clean run left. Failures inside the restore name
// their row and restore the others.
#include <sys/prctl.h>

#include <tuple>

#include "emmc_fixture.h"
#include "sim/devices/control.h"
#include "support/fault_walk.h"

namespace emmc_test {
namespace {

using sim::faults::FileFault;
using sim::faults::FileRule;
using sim::faults::Op;

constexpr unsigned kNever = 1000000000;

using zelm::test::ThisProcessName;


// Rules at NTH kNever for every watched path, operation and program.
std::vector<FileRule> WatchedCalls(const std::vector<std::string>& paths, const std::vector<Op>& ops) {
    std::vector<FileRule> rules;
    for (const std::string& program : {std::string("cp"), std::string("grep"), std::string("cksum"), ThisProcessName()}) {
        for (const auto& path : paths) {
            for (Op op : ops) rules.push_back(FileFault(path, op, kNever, EIO, 1, program));
        }
    }
    for (const char* program : {"/bin/cp", "/bin/grep", "/usr/bin/cksum", "/bin/mkdir", "/bin/sync"}) {
        rules.push_back(FileFault(program, Op::kExec, kNever, EACCES));
    }
    return rules;
}

std::string DescribeFault(const FileRule& rule, unsigned nth, bool persistent) {
    return sim::faults::FormatFileRule(rule) + " call " + std::to_string(nth) + (persistent ? " from then on" : " once");
}

struct Operation {
    Op op;
    const char* name;
};

constexpr Operation kOperations[] = {
    {Op::kOpen, "open"}, {Op::kRead, "read"},     {Op::kWrite, "write"}, {Op::kFsync, "fsync"},
    {Op::kUnlink, "unlink"}, {Op::kRename, "rename"}, {Op::kExec, "exec"},
};

void PrintTo(const Operation& operation, std::ostream* os) {
    *os << operation.name;
}

class BootImageFaultWalk : public BootImages, public testing::WithParamInterface<std::tuple<Operation, bool>> {
protected:
    // The partition, the backup and the scratch list as `files` describes the partition.
    void Reset(const Snapshot& partition, const Snapshot& backup) {
        fs::remove_all(std::string(kVolume) + "/zelmb@ckup");
        fs::remove(kBootScratchList);
        for (const auto& entry : fs::directory_iterator(kBootMountPoint)) fs::remove_all(entry.path());
        Write(kBootMountPoint, partition);
        if (!backup.empty()) Write(std::string(kVolume) + "/zelmb@ckup", backup);
        std::copy(std::begin(UPDT_BOOT_PATCH_TABLE), std::end(UPDT_BOOT_PATCH_TABLE), table_);
    }

    static void Write(const std::string& dir, const Snapshot& files) {
        for (const auto& [name, bytes] : files) {
            if (bytes == "<dir>") {
                fs::create_directories(dir + "/" + name);
            } else {
                zelm::test::WriteTextFile(dir + "/" + name, bytes);
            }
        }
    }

    // 0, or the step that failed: 1 decide, 2 backup, 3 install, 4 verify.
    int Update() {
        if (Init() != 0) return 1;
        if (Backup() != 0) return 2;
        if (Install() != 0) return 3;
        return ZELMBootVerifyPatch(kBootMountPoint) != 0 ? 4 : 0;
    }

    std::vector<FileRule> Watched() const {
        const Op op = std::get<0>(GetParam()).op;
        std::vector<FileRule> rules;
        for (const FileRule& rule : WatchedCalls({std::string(kBootMountPoint) + "/", std::string(kVolume) + "/zelmb@ckup/",
                                                  std::string(kUpdateDir) + "/", kBootScratchList},
                                                 {op})) {
            if (rule.op == op) rules.push_back(rule);
        }
        return rules;
    }
};

TEST_P(BootImageFaultWalk, UpdateStepsFailedInTurn) {
    const bool persistent = std::get<1>(GetParam());
    // The update's own calls: the walk's runs make no others.
    const auto counted = zelm::test::CountWatchedFileCalls(
        Watched(), [&] { Reset(before_, {}); }, [&] { ASSERT_EQ(Update(), 0); });
    const Snapshot after = TakeSnapshot();
    ASSERT_TRUE(after != before_);
    // Nothing here syncs a file by itself (sync(1) is a program start).
    if (std::get<0>(GetParam()).op != Op::kFsync) {
        ASSERT_FALSE(counted.empty()) << "no watched call";
    }

    for (const auto& [watched, count] : counted) {
        for (unsigned nth = 1; nth <= count; ++nth) {
            SCOPED_TRACE(DescribeFault(watched, nth, persistent));
            Reset(before_, {});
            FileRule rule = watched;
            rule.nth = nth;
            rule.count = persistent ? sim::faults::kPersistent : 1;
            ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
            const int failed = Update();
            EXPECT_TRUE(sim::faults::FileRuleFired(0, rule)) << "the run never reached the call this point fails";
            sim::faults::ClearFaults();
            if (failed == 0) {
                EXPECT_SAME_FILES(TakeSnapshot(), after);
            } else if (failed <= 2) {
                EXPECT_SAME_FILES(TakeSnapshot(), before_);
            } else {
                ASSERT_EQ(Restore(), 0);
                EXPECT_SAME_FILES(TakeSnapshot(), before_);
            }
        }
    }
}

TEST_P(BootImageFaultWalk, RestoreStepsFailedInTurn) {
    const bool persistent = std::get<1>(GetParam());
    ASSERT_EQ(Update(), 0);
    const Snapshot installed = TakeSnapshot();
    const Snapshot backup = TakeSnapshot(std::string(kVolume) + "/zelmb@ckup");
    const UPDT_PATCH_INFO decided[kBootPatchRows] = {table_[0], table_[1], table_[2]};
    const auto again = [&] {
        Reset(installed, backup);
        std::copy(std::begin(decided), std::end(decided), table_);
    };
    const auto counted = zelm::test::CountWatchedFileCalls(Watched(), again, [&] { ASSERT_EQ(Restore(), 0); });

    for (const auto& [watched, count] : counted) {
        for (unsigned nth = 1; nth <= count; ++nth) {
            SCOPED_TRACE(DescribeFault(watched, nth, persistent));
            again();
            FileRule rule = watched;
            rule.nth = nth;
            rule.count = persistent ? sim::faults::kPersistent : 1;
            ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
            zelm::test::ClearCapturedSyslog();
            const int result = Restore();
            EXPECT_TRUE(sim::faults::FileRuleFired(0, rule)) << "the run never reached the call this point fails";
            sim::faults::ClearFaults();
            // Every file whose row is not named is back as it was.
            Snapshot now = TakeSnapshot();
            Snapshot expected = before_;
            for (const char* name : {"zImage", "rd.gz", "vendor", "checksum.zelm"}) {
                if (!zelm::test::SyslogContains(std::string("Restore [") + name + "] fail")) continue;
                EXPECT_EQ(result, -1) << name;
                now.erase(name);
                expected.erase(name);
            }
            if (result == 0) {
                EXPECT_SAME_FILES(TakeSnapshot(), before_);
            }
            EXPECT_SAME_FILES(now, expected);
        }
    }
}

std::string StepName(const testing::TestParamInfo<std::tuple<Operation, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_persistent" : "_once");
}

INSTANTIATE_TEST_SUITE_P(BootImageCalls, BootImageFaultWalk, testing::Combine(testing::ValuesIn(kOperations), testing::Bool()),
                         StepName);

}  // namespace
}  // namespace emmc_test
