// Steps of the update flow on their own: finding the update directory,
// system call 405 and the failure tail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/appliance/appliance.h"
#include "sim/appliance/services.h"
#include "sim/devices/control.h"
#include "sim/devices/traces_control.h"
#include "support/sim.h"
#include "flow/update_flow_run.h"
#include "updater/progress.h"
#include "updater/result_codes.h"
#include "updater/settings.h"
#include "text_copy.h"

namespace {

namespace fs = std::filesystem;
using namespace updater_flow;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;

// Each test starts from the same globals and files: the working directory, the volume path, an
// empty updater directory, no progress or message file, no fault rules and an empty captured
// syslog.
class UpdateFlowSteps : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir("/"), 0);
        UPDTCopyCut(gszVolumePath, "/volume1");
        // Cleared so a directory left by an earlier test cannot satisfy this test's expectations.
        gszUpdaterDir[0] = '\0';
        fs::remove(kProgressFile);
        fs::remove(kMessageFile);
        sim::faults::ClearFaults();
        zelm::test::ClearCapturedSyslog();
    }
    // Fault rules are cleared again so none reaches a later test, and the directory goes back to
    // root because the tests change it.
    void TearDown() override {
        sim::faults::ClearFaults();
        (void)!chdir("/");
    }
    UpdateOptions opts_;
};

TEST_F(UpdateFlowSteps, TheUpdateDirectoryComesFromArgumentZero) {
    // "/tmp/" is 5 characters, so 5 + 250 = 255, the longest path expected to be accepted; one
    // more character gives 256.
    const std::string deep = "/tmp/" + std::string(250, 'd');  // 255 characters: fits
    const std::string deeper = deep + "e";                    // 256: refused, never cut to deep
    // Every case expected to enter its directory needs it to exist; "/tmp/none" is left out on
    // purpose so entering it fails.
    for (const std::string& dir : {std::string("/volume1/mev@lo"), std::string("/tmp/pkg"), deep, deeper}) {
        fs::create_directories(dir);
    }
    // Starting from "/tmp" makes "./pkg/updater" resolve to "/tmp/pkg", and lets the failing cases
    // check that the directory never changed.
    ASSERT_EQ(chdir("/tmp"), 0);
    struct Case {
        std::string argv0;
        DirStep step;
        std::string dir;  // gszUpdaterDir afterwards
    } cases[] = {
        {"/tmp/pkg/updater", DirStep::kEntered, "/tmp/pkg"},
        {"./pkg/updater", DirStep::kEntered, "/tmp/pkg"},  // relative to where it started
        {"updater", DirStep::kEntered, "/volume1/mev@lo"},
        {deep + "/updater", DirStep::kEntered, deep},
        {deeper + "/updater", DirStep::kEnterFailed, ""},
        {"/tmp/none/updater", DirStep::kEnterFailed, "/tmp/none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0.substr(0, 40));
        ASSERT_EQ(chdir("/tmp"), 0);
        // Reset for each case so one case's directory cannot show up in the next case's checks.
        gszUpdaterDir[0] = '\0';
        opts_.szArgv0 = c.argv0.c_str();
        FlowRun run(opts_);
        EXPECT_EQ(EnterUpdateDir(run), c.step);
        // startDir is expected to be set whether or not the directory was entered.
        EXPECT_TRUE(run.startDir);
        if (c.step == DirStep::kEntered) {
            EXPECT_EQ(gszUpdaterDir, c.dir);
            EXPECT_EQ(fs::current_path(), c.dir);
            EXPECT_EQ(run.result, 0);
        } else {
            // A failed entry records UPDT_ERR_CHDIR in phase 'A'.
            EXPECT_EQ(run.result, UPDT_ERR_CHDIR);
            EXPECT_EQ(run.phase, 'A');
            EXPECT_EQ(fs::current_path(), "/tmp") << "never entered";
            // The 256-character case expects an empty string, so its directory is not compared;
            // only the check below applies to it.
            if (!c.dir.empty()) {
                EXPECT_EQ(gszUpdaterDir, c.dir);
            }
            // Cutting the 256-character path to 255 characters would give deep, a directory that
            // exists, so the run would enter the wrong place.
            EXPECT_NE(std::string(gszUpdaterDir), deep) << "a cut path names another directory";
        }
    }
}

// With no rule or with ENOSYS the call counts as success and writes no message; EPERM fails it and
// writes the reboot message. Both injected errors log the allocation failure.
TEST_F(UpdateFlowSteps, Syscall405FailsTheRunOnlyForErrorsOtherThanEnosys) {
    using sim::faults::FailOnce;
    using sim::faults::kSys405Device;
    using sim::faults::Op;
    struct Case {
        std::vector<sim::faults::Rule> rules;
        bool ok;
        bool message;
    } cases[] = {
        {{}, true, false},
        {{FailOnce(kSys405Device, Op::kCall, 1, ENOSYS)}, true, false},
        {{FailOnce(kSys405Device, Op::kCall, 1, EPERM)}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.empty() ? "" : sim::faults::FormatRule(c.rules[0]));
        fs::remove(kMessageFile);
        ASSERT_TRUE(sim::faults::SetFaults(c.rules));
        // Earlier traces are dropped so that the size check counts only this call.
        sim::traces::ForgetSys405Calls();
        EXPECT_EQ(CallMtdBufferSyscall(1), c.ok);
        EXPECT_TRUE(sim::faults::EveryRuleFired(c.rules));
        // Exactly one call with argument 1 is expected, so even EPERM is not retried.
        ASSERT_EQ(sim::traces::Sys405Calls().size(), 1u);
        EXPECT_EQ(sim::traces::Sys405Calls()[0].argument, 1);
        EXPECT_EQ(ReadTextFile(kMessageFile),
                  c.message ? "extramsg=\"Please reboot the system and upgrade immediately.\"\n" : "");
        EXPECT_EQ(SyslogContains("fail to malloc mtd driver buffer"), !c.rules.empty());
    }
}

TEST_F(UpdateFlowSteps, FailureTailResetsPackageServicesOnBuild7135Only) {
    // Build 7135 must drop "vyx-upgrade" from the package's runtime service file, while 7136 keeps
    // it. Either way, "keep-me" and the system service's entry stay.
    for (const char* build : {"7135", "7136"}) {
        SCOPED_TRACE(build);
        zelm::test::ClearCapturedSyslog();
        ASSERT_EQ(sim::MakeAppliance({.buildNumber = build}), "");
        FlowRun run(opts_);
        // Fail records the code and phase; FailureTail returns that code, writes "C:-26:" as
        // progress and logs errno 26.
        Fail(run, UPDT_ERR_STAGE_ARCHIVE, 'C');
        EXPECT_EQ(FailureTail(run), UPDT_ERR_STAGE_ARCHIVE);
        EXPECT_EQ(ReadTextFile(kProgressFile), "C:-26:      ");
        EXPECT_TRUE(SyslogContains("Failed to accomplish the update! (errno = 26)"));
        const bool reset = std::string(build) == "7135";
        EXPECT_EQ(SyslogContains(std::string("Start reset reason for v.") + build + " "), reset);
        EXPECT_EQ(SyslogContains(std::string("No need to reset reason for v.") + build + " "), !reset);
        const std::string package = ReadTextFile(sim::ServiceFilePath(sim::ServiceFile::kRuntime, sim::kPackageServiceName));
        EXPECT_EQ(package.find("vyx-upgrade") == std::string::npos, reset) << package;
        EXPECT_NE(package.find("keep-me"), std::string::npos);
        EXPECT_NE(ReadTextFile(sim::ServiceFilePath(sim::ServiceFile::kRuntime, sim::kSystemServiceName)).find("vyx-upgrade"),
                  std::string::npos)
            << "not a package's service";
        EXPECT_NE(ReadTextFile(kUpdateLogFile).find("\tFailed to accomplish the update! (errno = 26)\n"),
                  std::string::npos);
    }
}

}  // namespace
