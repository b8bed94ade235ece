// The fault walk over a whole update: a clean run counts the points where
// the appliance can fail it (flash operations per device, program starts,
// writes below the boot partition, the volume and the system partition);
// then points are failed one per run. Every run ends either with a failure
// code and the appliance as it was, or in the clean run's success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/keyvalue.h"
#include "update_flow_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace zelm::test;
using sim::faults::Op;

constexpr unsigned kNever = 1000000000;
constexpr int kShards = 8;

// One kind of point: a control-file rule without its NTH and what follows.
struct PointKind {
    std::string device;  // "*" (each MTD device apart), or a path or prefix
    Op op;
};

const std::vector<PointKind> kKinds = {
    {"*", Op::kOpen},  {"*", Op::kRead},  {"*", Op::kWrite},         {"*", Op::kErase},
    {"*", Op::kIoctl}, {"/", Op::kExec},  {"/tmp/bootmnt/", Op::kWrite}, {"/volume1/", Op::kWrite},
    {"/tmpRoot/", Op::kWrite},
};

struct Point {
    std::string device;  // "mtdN" or the path
    Op op;
    unsigned nth;
    std::string Rule() const { return sim::faults::FormatFileRule(AsFileRule()); }
    // The point's rule is the first of its family in the control file.
    bool Fired() const {
        if (!device.starts_with("mtd")) return sim::faults::FileRuleFired(0, AsFileRule());
        return sim::faults::RuleFired(0, {std::stoi(device.substr(3)), op, nth, EIO, 1, ""});
    }

private:
    sim::faults::FileRule AsFileRule() const { return {device, op, nth, EIO, 1, ""}; }
};

class UpdateFaultWalk : public testing::TestWithParam<int> {
protected:
    void Build() {
        // What a point's run left mounted goes before the next appliance.
        for (const char* point : {"/tmp/bootmnt", "/tmpRoot"}) umount2(point, MNT_DETACH);
        sim::PackageSpec package;
        package.dir = kPackageDir;
        package.updaterFrom = ZELM_UPDATER_PATH;
        ASSERT_EQ(sim::MakeAppliance({}, &appliance_), "");
        ASSERT_EQ(sim::MakePackage(package), "");
        sim::faults::ClearFaults();
        fs::remove(kProgressFile);
        fs::remove(kMessageFile);
    }

    static ApplianceState Comparable(ApplianceState state) {
        std::erase_if(state.volume, [](const auto& entry) { return entry.first.starts_with("zelmb@ckup"); });
        return state;
    }

    // The clean run: its state and the points it passes, with their counts.
    std::vector<Point> CountPoints() {
        Build();
        std::string rules;
        for (const PointKind& kind : kKinds) {
            rules += sim::faults::FormatFileRule({kind.device, kind.op, kNever, EIO, 1, ""});
        }
        WriteTextFile(SIM_FAULTS, rules);
        EXPECT_EQ(RunUpdater({"-x"}), 0);
        std::vector<Point> points;
        size_t mtdRule = 0, fileRule = 0;
        for (const PointKind& kind : kKinds) {
            if (kind.device == "*") {
                for (int device = 0; device < 6; ++device) {
                    const unsigned n = sim::faults::WatchedCalls(mtdRule, device);
                    for (unsigned nth : Sample(n)) points.push_back({"mtd" + std::to_string(device), kind.op, nth});
                }
                ++mtdRule;
            } else {
                for (unsigned nth : Sample(sim::faults::WatchedFileCalls(fileRule))) points.push_back({kind.device, kind.op, nth});
                ++fileRule;
            }
        }
        sim::faults::ClearFaults();
        clean_ = Comparable(ReadApplianceState(appliance_, true));
        const char* images[] = {"RedBoot.msys", "zImage", "rd.bin", "vendor"};
        for (size_t i = 0; i < std::size(images); ++i) {
            imageBytes_[i] = fs::file_size(std::string(kPackageDir) + "/" + images[i]);
        }
        return points;
    }

    // The step boundaries of a stream of n calls: its first, middle and
    // last call (every call of every stream would take the walk past the
    // time the suite can give it).
    static std::set<unsigned> Sample(unsigned n) {
        std::set<unsigned> picked;
        for (unsigned nth : {1u, n / 2, n}) {
            if (nth >= 1 && nth <= n) picked.insert(nth);
        }
        return picked;
    }

    // What the boot loader reads of the flash: each image up to its data,
    // the directory whole. A retried write may erase more behind the image.
    ApplianceState Booted(ApplianceState state) const {
        for (size_t i = 0; i < state.flash.size() && i < imageBytes_.size(); ++i) {
            if (imageBytes_[i] > 0) state.flash[i].resize(imageBytes_[i]);
        }
        return state;
    }

    // Why a run that succeeded despite its failed point is as good as the
    // clean run, or nullptr when it is not.
    const char* RecoveredAs(const ApplianceState& before, const ApplianceState& after) const {
        const ApplianceState clean = Booted(clean_);
        ApplianceState got = Booted(after);
        if (got == clean) return "a retried flash step, or an only-logged step that changed nothing";
        // The boot-loader comparison cannot read the partition: only logged,
        // the boot loader and its directory record stay as they were.
        ApplianceState loader = got;
        if (loader.flash[0] == Booted(before).flash[0]) {
            loader.flash[0] = clean.flash[0];
            loader.flash[5] = clean.flash[5];
            if (loader == clean) return "the boot loader kept when it cannot be compared";
        }
        // A failed system-migration copy on a single-head system is only
        // logged; the previous copy stays in place.
        ApplianceState copy = got;
        if (copy.recoveryCopy == before.recoveryCopy) {
            copy.recoveryCopy = clean.recoveryCopy;
            if (copy == clean) return "the previous recovery copy kept after a failed copy";
        }
        // Removing the dumps after success is only logged.
        ApplianceState dumps = got;
        std::erase_if(dumps.volume, [](const auto& entry) { return entry.first.starts_with("mev@lo/b@ckup"); });
        if (dumps == clean) return "the dumps left after a failed removal";
        // Unmounting the system partition is only logged: it stays mounted
        // (and cannot be read here beside the writable mount).
        if (!after.mounts.empty() && after.mounts.find("/tmpRoot") != std::string::npos) {
            ApplianceState mounted = got;
            mounted.mounts = "";
            mounted.recoveryCopy = clean.recoveryCopy;
            if (mounted == clean) return "the system partition left mounted after a failed unmount";
        }
        return nullptr;
    }

    sim::Appliance appliance_;
    ApplianceState clean_;
    std::vector<size_t> imageBytes_ = std::vector<size_t>(6, 0);
};

TEST_P(UpdateFaultWalk, EveryPointFailsTheRunCleanlyOrIsRecovered) {
    const std::vector<Point> points = CountPoints();
    ASSERT_GT(points.size(), 40u) << "the clean run passes the flash, the programs and the three file systems";
    RecordProperty("points", static_cast<int>(points.size()));
    for (size_t i = static_cast<size_t>(GetParam()); i < points.size(); i += kShards) {
        const Point& point = points[i];
        SCOPED_TRACE(point.Rule());
        Build();
        const ApplianceState before = Comparable(ReadApplianceState(appliance_, true));
        WriteTextFile(SIM_FAULTS, point.Rule());
        const int status = RunUpdater({"-x"});
        EXPECT_TRUE(point.Fired()) << "the run never reached the call this point fails";
        sim::faults::ClearFaults();
        const ApplianceState after = Comparable(ReadApplianceState(appliance_, true));
        if (status != 0) {
            EXPECT_EQ(after.mounts, "");
            EXPECT_FALSE(fs::exists(std::string(kPackageDir) + "/b@ckup"));
            EXPECT_TRUE(after == before) << "exit " << status << ", " << ReadTextFile(kProgressFile) << ": "
                                         << Differences(before, after);
        } else {
            const char* reason = RecoveredAs(before, after);
            EXPECT_NE(reason, nullptr) << "a recovered point must give the clean run's result: " << Differences(clean_, after);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, UpdateFaultWalk, testing::Range(0, kShards));

TEST(UpdatePersistentFlashFaults, AnUnfinishedRollbackIsReportedAndKeepsTheDumps) {
    for (const auto& rule : {sim::faults::FailFrom(2, Op::kWrite, 1, EIO), sim::faults::FailFrom(1, Op::kErase, 1, EIO)}) {
        SCOPED_TRACE(sim::faults::FormatRule(rule));
        sim::PackageSpec package;
        package.dir = kPackageDir;
        package.updaterFrom = ZELM_UPDATER_PATH;
        ASSERT_EQ(sim::MakeAppliance({}), "");
        ASSERT_EQ(sim::MakePackage(package), "");
        ClearCapturedSyslog();
        ASSERT_TRUE(sim::faults::SetFaults({rule}));
        EXPECT_EQ(RunUpdater({"-x"}), 20);
        EXPECT_TRUE(sim::faults::RuleFired(0, rule));
        sim::faults::ClearFaults();
        EXPECT_TRUE(SyslogContains("UPDTRollBack() fail"));
        EXPECT_TRUE(fs::is_directory(std::string(kPackageDir) + "/b@ckup")) << "the only copy of the old flash";
        EXPECT_EQ(ReadTextFile(kProgressFile), "P:-20:      ");
    }
}

TEST(UpdateKilled, WhatOthersReadStaysWholeWhereverTheRunIsKilled) {
    std::mt19937 random(16);
    const std::regex progress("[APCRS]:-?[0-9]+: +");
    const std::regex logLine("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t[^\n]*\n");
    for (int round = 0; round < 5; ++round) {
        for (const char* point : {"/tmp/bootmnt", "/tmpRoot"}) umount2(point, MNT_DETACH);
        sim::PackageSpec package;
        package.dir = kPackageDir;
        package.updaterFrom = ZELM_UPDATER_PATH;
        ASSERT_EQ(sim::MakeAppliance({}), "");
        ASSERT_EQ(sim::MakePackage(package), "");
        for (const char* f : {kProgressFile, kMessageFile, kUpdateLogFile}) fs::remove(f);
        // A message file the run finds and must keep whole.
        WriteTextFile(kMessageFile, "extramsg=\"earlier\"\n");
        const unsigned delayMs = std::uniform_int_distribution<unsigned>(0, 1500)(random);
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            execl(kUpdaterInPackage, kUpdaterInPackage, "-x", static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        usleep(delayMs * 1000);
        // As a power cut would: the updater and every program it started.
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (int tries = 0; tries < 1000 && kill(-pid, 0) == 0; ++tries) usleep(1000);
        const std::string text = ReadTextFile(kProgressFile);
        EXPECT_TRUE(!fs::exists(kProgressFile) || std::regex_match(text, progress)) << "[" << text << "]";
        char value[256] = {};
        EXPECT_GT(KWORCFileGetKeyValue(kMessageFile, "extramsg", value, sizeof value, 0), 0);
        const std::string log = ReadTextFile(kUpdateLogFile);
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "a cut line: " << log.substr(at);
            EXPECT_TRUE(std::regex_match(log.substr(at, end + 1 - at), logLine)) << log.substr(at, end - at);
            at = end + 1;
        }
        // What the killed run left mounted goes before the next round.
        for (const char* point : {"/tmp/bootmnt", "/tmpRoot"}) umount2(point, MNT_DETACH);
    }
}

}  // namespace
