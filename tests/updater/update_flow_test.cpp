// The real updater on a whole simulated appliance: one update end to end,
// its variants, and how each kind of failure ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/plant.h"
#include "update_flow_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace zelm::test;
using sim::faults::FailFrom;
using sim::faults::FailOnce;
using sim::faults::FileFault;
using sim::faults::kPersistent;
using sim::faults::Op;

// True when `wanted` appears in `texts` in its order, other texts between.
bool IsSubsequence(const std::vector<std::string>& wanted, const std::vector<std::string>& texts) {
    // A single cursor walks forward through `texts`, and each wanted text is searched for only
    // past the previous match, so order matters and a repeated wanted text needs its own later
    // copy. Example: wanted {"R:0:", "R:0:"} against {"C:100:", "R:0:"} finds the first at index
    // 1, then searches an empty range and returns false. An empty `wanted` gives true.
    auto at = texts.begin();
    for (const std::string& w : wanted) {
        at = std::find(at, texts.end(), w);
        if (at == texts.end()) return false;
        // Step past the match so one entry of `texts` cannot satisfy two equal wanted texts.
        ++at;
    }
    return true;
}

// The parts of a run a case may vary; Build overwrites the package's directory and updater source,
// so a case that sets those two fields has no effect on them.
struct Scenario {
    sim::ApplianceSpec appliance{};
    sim::PackageSpec package{};
};

class UpdateFlow : public testing::Test {
protected:
    // Builds the appliance and the package with the updater in it.
    void Build(Scenario scenario = {}) {
        // The package always lands in kPackageDir and always carries the updater built for this
        // test run.
        scenario.package.dir = kPackageDir;
        scenario.package.updaterFrom = ZELM_UPDATER_PATH;
        // An empty string means the simulated appliance was made; any other text is the reason and
        // shows in the failure. ASSERT in a void helper returns only from Build, not from the
        // calling test.
        ASSERT_EQ(sim::MakeAppliance(scenario.appliance, &appliance_), "");
        ASSERT_EQ(sim::MakePackage(scenario.package, &package_), "");
        // Kept so every later ReadApplianceState reads the boot media the appliance was actually
        // built with.
        emmc_ = scenario.appliance.emmcBoot;
        // Files left by an earlier case would otherwise be read as this run's output, since the
        // loops below call Build once per case.
        for (const char* f : {kProgressFile, kMessageFile, kUpdateLogFile}) fs::remove(f);
        // Faults, sys405 traces, the progress trace and the captured syslog are all reset here, so
        // callers set faults only after Build.
        sim::faults::ClearFaults();
        sim::traces::ForgetSys405Calls();
        ASSERT_TRUE(sim::traces::StartProgressTrace());
        ClearCapturedSyslog();
        // The snapshot comes after every reset and is the baseline for Package() and for the
        // rollback checks; RunFailures retakes it when a case's setup changes files.
        before_ = ReadApplianceState(appliance_, emmc_);
    }

    // Reads from the snapshot taken before the run, so it gives the package as built even after
    // the updater moved or deleted files; at() throws for a name the package lacks.
    std::string Package(const std::string& name) const { return before_.volume.at("mev@lo/" + name); }

    std::vector<std::string> Progress() const { return sim::traces::ProgressTexts(); }

    // Only the argument of each traced sys405 call, in call order; a full update expects {1, 0}.
    std::vector<long> Sys405Arguments() const {
        std::vector<long> arguments;
        for (const auto& call : sim::traces::Sys405Calls()) arguments.push_back(call.argument);
        return arguments;
    }

    // The image a flash partition holds after its data: erased flash.
    static std::string Erased(const std::string& image, size_t partitionBytes) {
        // Pads the image with 0xff bytes up to the partition size; needs image.size() no larger
        // than partitionBytes.
        return image + std::string(partitionBytes - image.size(), '\xff');
    }

    // Runs only the failure cases whose expected progress text starts with one of the letters in
    // `phases`.
    void RunFailures(const std::string& phases);

    sim::Appliance appliance_;
    sim::Package package_;
    bool emmc_ = true;
    // The appliance state before the run, from Build or retaken after a case's setup.
    ApplianceState before_;
};

TEST_F(UpdateFlow, AFullUpdateOnAnEmmcSystem) {
    Build();
    const std::string archive = Package("hda1.tgz");
    // "-x" makes the updater decompress hda1.tgz into ZelmUpgrade.tar instead of moving it, which
    // the staging checks below depend on.
    ASSERT_EQ(RunUpdater({"-x"}), 0);

    // Progress: analysis, the boot media (the dumps and the write add their
    // own values between), the staging, and the end twice.
    const std::vector<std::string> progress = Progress();
    ASSERT_FALSE(progress.empty());
    // Analysis at 10 is always the first text written.
    EXPECT_EQ(progress.front(), "A:10:");
    EXPECT_TRUE(IsSubsequence({"A:10:", "P:0:", "P:10:", "P:20:", "P:30:", "P:40:", "P:50:", "P:60:", "P:70:", "P:80:",
                               "P:100:", "C:0:", "C:100:", "R:0:", "R:0:"},
                              progress))
        << testing::PrintToString(progress);
    // The last three texts pin the end exactly: staging at 100, then the end value twice, and
    // nothing after it.
    EXPECT_EQ(std::vector<std::string>(progress.end() - 3, progress.end()),
              (std::vector<std::string>{"C:100:", "R:0:", "R:0:"}));
    // Exactly two sys405 calls, with 1 and then 0, and no others.
    EXPECT_EQ(Sys405Arguments(), (std::vector<long>{1, 0}));

    // The flash: every image from the package, RedBoot included, "b@ckup" gone.
    EXPECT_EQ(sim::ReadPartition(1).substr(0, Package("zImage").size()), Package("zImage"));
    EXPECT_EQ(sim::ReadPartition(2).substr(0, Package("rd.bin").size()), Package("rd.bin"));
    EXPECT_EQ(sim::ReadPartition(0).substr(0, Package("RedBoot.msys").size()), Package("RedBoot.msys"));
    // The flash backup in the package directory is removed once the run succeeds.
    EXPECT_FALSE(fs::exists(std::string(kPackageDir) + "/b@ckup"));

    // The eMMC: the new images under their partition names, and the old ones kept aside.
    {
        // Scoped in a block so the boot partition is unmounted again before AppMounts is checked
        // at the end.
        ReadOnlyMount boot(appliance_.boot.node, "/tmp/check-boot", "ext2");
        ASSERT_TRUE(boot.ok());
        EXPECT_EQ(ReadTextFile("/tmp/check-boot/zImage"), Package("zImage"));
        EXPECT_EQ(ReadTextFile("/tmp/check-boot/rd.gz"), Package("rd.bin"));
        // The boot partition's checksum list names the ramdisk under its partition name rd.gz, not
        // the package's rd.bin.
        EXPECT_NE(ReadTextFile("/tmp/check-boot/checksum.zelm").find(" rd.gz "), std::string::npos);
    }
    // The eMMC backup holds the image installed before the update, not the package's.
    EXPECT_EQ(ReadTextFile("/volume1/zelmb@ckup/zImage"), sim::InstalledImage("zImage"));

    // The staging: the archive decompressed with its list, the rest moved.
    EXPECT_TRUE(fs::exists("/volume1/ZelmUpgrade.tar"));
    EXPECT_EQ(fs::file_size("/volume1/ZelmUpgrade.tar"), package_.systemTarBytes);
    EXPECT_NE(ReadTextFile("/volume1/checksum.zelm").find(" ZelmUpgrade.tar "), std::string::npos);
    // Decompressing copies out of the archive, so the original hda1.tgz stays in the package byte
    // for byte.
    EXPECT_EQ(ReadTextFile(std::string(kPackageDir) + "/hda1.tgz"), archive) << "a decompressed archive stays";
    for (const char* staged : {"ZelmUpgradePackages", "ZelmUpgradeIndexdb.txz", "ZelmUpgradeZelmhdpackImg.txz",
                               "sas_fw_upgrade_tool"}) {
        EXPECT_TRUE(fs::exists(std::string("/volume1/") + staged)) << staged;
    }

    // The system-migration copy passes the recovery check.
    EXPECT_EQ(RunUpdater({"-a", "/tmpRoot"}), 255) << "nothing mounted at /tmpRoot after the run";
    {
        ReadOnlyMount root(appliance_.systemNode, "/tmpRoot", "ext4");
        ASSERT_TRUE(root.ok());
        EXPECT_EQ(ReadTextFile("/tmpRoot/.zelm/patch/zImage"), Package("zImage"));
        EXPECT_EQ(RunUpdater({"-a", "/tmpRoot"}), 0);
    }

    EXPECT_NE(ReadTextFile(kUpdateLogFile).find("\tCongratulations!! The update has been completed!! Do configupdate when next bootup.\n"),
              std::string::npos);
    EXPECT_TRUE(SyslogContains("==== Finish flash update ===="));
    EXPECT_TRUE(SyslogContains("==== Finish updater post-action ===="));
    // An empty result means no mount made during the run is left behind.
    EXPECT_EQ(AppMounts(), "");
}

// "/tmp/bootmnt" is whatever a local user put there first: the update mounts
// the boot partition on a directory of root's in its place, never where a
// link points, and leaves nothing mounted.
TEST_F(UpdateFlow, PlantedBootMountPointIsReplacedNeverFollowed) {
    // Each kind of plant gets its own fresh appliance, so no planted path from one case carries
    // into the next.
    for (const Plant plant : kEveryPlant) {
        SCOPED_TRACE(NameOf(plant));
        Build();
        // Cleared first so PlantAt starts from a path that does not exist.
        fs::remove_all("/tmp/bootmnt");
        PlantTargets();
        const Planted planted = PlantAt("/tmp/bootmnt", plant);
        // The updater runs through InChildWithin with a limit of 120, so a run stuck on the
        // planted path ends this case instead of hanging the suite.
        InChildWithin(120, [] { EXPECT_EQ(RunUpdater({"-x"}), 0); });
        EXPECT_EQ(AppMounts(), "");
        EXPECT_TRUE(PlantTargetsUntouched());
        struct stat st {};
        // lstat, not stat, so a link left at the path is seen as a link rather than followed; the
        // check then demands a real directory owned by uid 0.
        ASSERT_EQ(lstat("/tmp/bootmnt", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0);
        ReadOnlyMount boot(appliance_.boot.node, "/tmp/check-boot", "ext2");
        ASSERT_TRUE(boot.ok());
        // Despite the plant, the update still installs the new kernel on the real boot partition.
        EXPECT_TRUE(ReadTextFile("/tmp/check-boot/zImage") == Package("zImage")) << "the new kernel is in place";
    }
}

TEST_F(UpdateFlow, VariantsOfTheRun) {
    // Each field's default describes the plain full update; an entry overrides only what its
    // variant changes.
    struct Case {
        const char* name;
        Scenario scenario = {};
        std::vector<std::string> args = {};
        std::string argv0 = kUpdaterInPackage;
        std::string cwd = "/";
        std::vector<sim::faults::Rule> rules = {};
        std::vector<std::string> progressTail = {"R:0:", "R:0:"};
        std::vector<long> sys405 = {1, 0};
        bool flashWritten = true;
        bool imagesChange = true;
        std::vector<std::string> staged = {"ZelmUpgrade.tar", "ZelmUpgradePackages"};
    };
    Scenario noEmmc;
    noEmmc.appliance.emmcBoot = false;
    Scenario noFlash;
    noFlash.package.noFlashUpdate = true;
    Scenario network;
    network.appliance.networkInstall = true;
    Scenario group;
    group.package.bootloaderScript = true;
    // A small update brings the boot images the system has: the boot
    // partition keeps its own checksum list.
    Scenario small;
    // The small package carries the images the system already has, so rewriting the flash leaves
    // partition 1 unchanged; its cases set imagesChange to false for that reason.
    small.package.extraFiles = {{"zImage", sim::InstalledImage("zImage")},
                                {"rd.bin", sim::InstalledImage("rd.gz")},
                                {"vendor", sim::InstalledImage("vendor")}};
    // Designated initializers must follow the declaration order of Case, which is why every entry
    // lists its fields in that order.
    const Case cases[] = {
        {.name = "no eMMC", .scenario = noEmmc},
        {.name = "-s", .args = {"-s"}, .progressTail = {"S:0:", "S:0:"}},
        {.name = "noflashupdate", .scenario = noFlash, .sys405 = {0}, .flashWritten = false},
        {.name = "-g", .scenario = group, .args = {"-g"}, .progressTail = {"C:0:", "C:100:", "R:0:", "R:0:"}, .staged = {}},
        {.name = "-r", .scenario = small, .args = {"-r", "/volume1"}, .imagesChange = false, .staged = {}},
        {.name = "-r -i", .scenario = small, .args = {"-r", "/volume1", "-i"}, .imagesChange = false, .staged = {}},
        {.name = "network install", .scenario = network},
        {.name = "ENOSYS", .rules = {FailFrom(sim::faults::kSys405Device, Op::kCall, 1, ENOSYS)}},
        {.name = "./updater", .argv0 = "./updater", .cwd = kPackageDir},
        {.name = "bare name", .argv0 = "updater"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.scenario);
        // Faults are set after Build, since Build clears them.
        ASSERT_TRUE(sim::faults::SetFaults(c.rules));
        const std::vector<std::string> args = [&] {
            std::vector<std::string> a = c.args;
            // "-x" is appended to every case except those that start with "-r": {"-s"} becomes
            // {"-s", "-x"}, while {"-r", "/volume1", "-i"} stays as it is.
            if (a.empty() || a[0] != "-r") a.push_back("-x");
            return a;
        }();
        ASSERT_EQ(RunUpdaterAs(c.argv0, args, c.cwd), 0) << ReadTextFile(kUpdateLogFile);
        // Each rule given to the case has to have been hit during the run.
        EXPECT_TRUE(sim::faults::EveryRuleFired(c.rules));
        const auto progress = Progress();
        // Guards the iterator arithmetic on the next line against a progress list shorter than the
        // expected tail.
        ASSERT_GE(progress.size(), c.progressTail.size());
        EXPECT_EQ(std::vector<std::string>(progress.end() - c.progressTail.size(), progress.end()), c.progressTail);
        EXPECT_EQ(Sys405Arguments(), c.sys405);
        // A text starting with 'P' means the boot-media phase ran; noflashupdate expects none of
        // them.
        const bool anyP = std::any_of(progress.begin(), progress.end(), [](const std::string& p) { return p[0] == 'P'; });
        EXPECT_EQ(anyP, c.flashWritten);
        // Partition 1 differs from the snapshot only when the flash was written with different
        // images; with the small package a rewrite yields the same bytes.
        EXPECT_EQ(sim::ReadPartition(1) != before_.flash[1], c.flashWritten && c.imagesChange);
        for (const std::string& name : c.staged) {
            EXPECT_TRUE(fs::exists("/volume1/" + name)) << name;
        }
        // An empty staged list means nothing was staged at all, so the tar has to be absent.
        if (c.staged.empty()) {
            EXPECT_FALSE(fs::exists("/volume1/ZelmUpgrade.tar"));
        }
        EXPECT_FALSE(fs::exists(std::string(kPackageDir) + "/b@ckup"));
        EXPECT_EQ(AppMounts(), "");
        // Both "-r" cases mount the system partition to see whether an updater copy was placed in
        // the patch directory; only "-i" adds one.
        if (std::string(c.name) == "-r -i" || std::string(c.name) == "-r") {
            ReadOnlyMount root(appliance_.systemNode, "/tmp/check-root", "ext4");
            // The earlier copy held no updater; a new one does.
            EXPECT_EQ(fs::exists("/tmp/check-root/.zelm/patch/updater"), std::string(c.name) == "-r -i");
        }
    }
}

// The appliance as before, but for the eMMC backup a run keeps.
ApplianceState WithoutEmmcBackup(ApplianceState state) {
    // Drops every volume entry whose key starts with "zelmb@ckup", so a failed run can be compared
    // with the appliance as it was apart from the eMMC backup it keeps.
    std::erase_if(state.volume, [](const auto& entry) { return entry.first.starts_with("zelmb@ckup"); });
    return state;
}

// Each kind of failure, in the phase it happens in (the phases run as tests
// of their own, side by side): its exit status, final progress, log tail
// and message, and the appliance as it was.
void UpdateFlow::RunFailures(const std::string& phases) {
    const std::string pkgVersion = std::string(kPackageDir) + "/VERSION";
    const std::string reboot = "Please reboot the system and upgrade immediately.";
    // The progress field is both the expected final progress text and the source of the exit
    // status, which RunFailures derives from it.
    struct Case {
        const char* progress;  // the final text, blanks left out
        Scenario scenario = {};
        std::function<void()> setup = [] {};
        std::vector<sim::faults::Rule> rules = {};
        std::vector<sim::faults::FileRule> fileRules = {};
        std::string logged = "";
        std::string extramsg = "";  // the message file's text after "extramsg=", quotes included
        std::string argv0 = kUpdaterInPackage;
        std::vector<std::string> args = {"-x"};
    };
    // Builds a default Scenario and applies one change, so each case states only its own
    // difference.
    auto with = [](auto change) {
        Scenario s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {.progress = "A:-3:", .logged = "fail to chdir", .argv0 = "/volume1/none/updater"},
        {.progress = "A:-6:", .setup = [] { sim::SetConfKey("/etc.defaults/VERSION", "buildnumber", std::nullopt); },
         .logged = "fail to read buildnumber"},
        {.progress = "A:-7:", .setup = [&] { sim::SetConfKey(pkgVersion, "extractsize", std::nullopt); },
         .logged = "Fail to get patch size"},
        {.progress = "A:-8:", .setup = [] { sim::SetConfKey("/etc.defaults/zelminfo.conf", "unique", std::nullopt); },
         .logged = "fail to read company in"},
        {.progress = "A:-9:", .setup = [&] { sim::SetConfKey(pkgVersion, "unique", std::nullopt); },
         .logged = "fail to analyze, error = 9"},
        {.progress = "A:-10:", .scenario = with([](Scenario& s) { s.package.build = 25556; }),
         .logged = "orgBuildNumber = 25556, newBuildNumber=25556"},
        {.progress = "A:-12:", .scenario = with([](Scenario& s) { s.package.unique = "zelm_other_model"; }),
         .logged = "Org Unique = [zelm_armada_z9], New Unique=[zelm_other_model]"},
        {.progress = "A:-13:", .scenario = with([](Scenario& s) { s.package.major = 1; }), .logged = "orgMajorVersion="},
        {.progress = "A:-16:", .scenario = with([](Scenario& s) { s.appliance.systemBytes = 8 << 20; }),
         .logged = "System Partition is not sufficient",
         .extramsg = "\"System volume is insufficient to extract upgrade patch, please backup all files and restore to factory default.\""},
        {.progress = "A:-16:", .scenario = with([](Scenario& s) {
             s.appliance.networkInstall = true;
             s.appliance.buildNumber = "7000";
             s.package.packagesBytes = 32 << 20;
         }),
         .logged = "Find [1] internal volume",
         .extramsg = "\"Insufficient capacity for update. Please make sure the volume has at least 65.00 MB available.\""},
        {.progress = "A:-20:", .scenario = with([](Scenario& s) { s.appliance.buildNumber = "7320"; }),
         .logged = "orgVYXVersion=602", .extramsg = "\"Please upgrade to VYX 6.0-7321 first.\""},
        {.progress = "A:-23:", .rules = {FailOnce(sim::faults::kSys405Device, Op::kCall, 1, EPERM)}, .logged = "fail to malloc mtd driver buffer, error = 1",
         .extramsg = "\"" + reboot + "\""},
        {.progress = "P:-15:", .fileRules = {FileFault("/volume1/zelmb@ckup/", Op::kWrite, 1, ENOSPC, kPersistent)},
         .logged = "failed to backup images"},
        {.progress = "P:-15:", .fileRules = {FileFault("/volume1/mev@lo/b@ckup/", Op::kWrite, 1, EIO, kPersistent)},
         .logged = "fail to backup old patch info "},
        {.progress = "P:-16:", .fileRules = {FileFault("/tmp/bootmnt/", Op::kWrite, 1, ENOSPC)},
         .logged = "failed to install images"},
        {.progress = "P:-18:", .rules = {FailFrom(5, Op::kRead, 1, EIO, "updater")}, .logged = "fail to get partition info"},
        {.progress = "P:-19:", .fileRules = {FileFault("/bin/mount", Op::kExec, 1, EIO, kPersistent)},
         .logged = "Fail to mount volume [/dev/sda4] on [/tmp/bootmnt]"},
        {.progress = "P:-20:", .rules = {{2, Op::kWrite, 1, EIO, 3, ""}}, .logged = "fail to patch new binaries!!"},
        {.progress = "P:-21:", .setup = [&] {
             // Flips the first character of the zImage line in the package's checksum list between
             // '1' and '2' (any other character becomes '1'), so the recorded checksum no longer
             // matches the image. If zImage is on the first line, rfind gives npos and npos + 1
             // wraps to 0, which is still that line's start.
             std::string list = ReadTextFile(std::string(kPackageDir) + "/checksum.zelm");
             const size_t line = list.find(" zImage ");
             list[list.rfind('\n', line) + 1] = list[list.rfind('\n', line) + 1] == '1' ? '2' : '1';
             WriteTextFile(std::string(kPackageDir) + "/checksum.zelm", list);
         },
         .logged = "failed to verify images"},
        {.progress = "C:-26:", .fileRules = {FileFault("/usr/bin/xz", Op::kExec, 1, EIO, kPersistent)},
         .logged = "Fail to move/extract hda1 and packages!!"},
        {.progress = "C:-61:", .scenario = with([](Scenario& s) { s.appliance.dualHead = true; }),
         .fileRules = {FileFault("/tmpRoot/", Op::kWrite, 1, EIO, kPersistent)}, .logged = "Failed to backup image"},
        {.progress = "R:-23:", .rules = {FailOnce(sim::faults::kSys405Device, Op::kCall, 2, EPERM)}, .logged = "fail to malloc mtd driver buffer, error = 1",
         .extramsg = "\"" + reboot + "\""},
    };
    for (const Case& c : cases) {
        // Only the cases of the requested phases run; the test bodies below split the table by the
        // first letter.
        if (phases.find(c.progress[0]) == std::string::npos) continue;
        SCOPED_TRACE(std::string(c.progress) + " " + c.logged);
        Build(c.scenario);
        // Setup runs after Build, because Build's file resets would undo it.
        c.setup();
        // Retaken after setup so the change setup made is part of the baseline, not something the
        // rollback is expected to undo.
        before_ = ReadApplianceState(appliance_, emmc_);
        // Faults are set last, so neither Build, setup nor the snapshot trips them.
        ASSERT_TRUE(sim::faults::SetFaults(c.rules, c.fileRules));
        // Example: "A:-16:" gives substr(2) "-16:", stoi reads -16, and negating it expects exit
        // status 16.
        const int code = -std::stoi(std::string(c.progress).substr(2));
        EXPECT_EQ(RunUpdaterAs(c.argv0, c.args), code);
        EXPECT_TRUE(sim::faults::EveryRuleFired(c.rules, c.fileRules));
        // Cleared before the results are read, so persistent file faults cannot hit the reads
        // below.
        sim::faults::ClearFaults();
        const std::string progress = ReadTextFile(kProgressFile);
        // The progress file is padded with blanks, such as "C:-26:      ", and is trimmed before
        // comparing; an all-blank file trims to an empty string, because npos + 1 wraps to 0.
        EXPECT_EQ(progress.substr(0, progress.find_last_not_of(' ') + 1), c.progress);
        EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
        const std::string tail = "Failed to accomplish the update! (errno = " + std::to_string(code) + ")";
        // The update log has to end with a tab, the failure line carrying the positive exit
        // status, and a newline.
        EXPECT_TRUE(ReadTextFile(kUpdateLogFile).ends_with("\t" + tail + "\n")) << ReadTextFile(kUpdateLogFile);
        // The message file is empty unless the case expects a message, which is written as
        // "extramsg=", the quoted text and a newline.
        EXPECT_EQ(ReadTextFile(kMessageFile), c.extramsg.empty() ? "" : "extramsg=" + c.extramsg + "\n");
        // The R:-23 case fails in the final phase, after the update's changes are made, so it is
        // left out of the comparison with the earlier state.
        if (std::string(c.progress) != "R:-23:") {
            const ApplianceState after = WithoutEmmcBackup(ReadApplianceState(appliance_, emmc_));
            EXPECT_TRUE(after == WithoutEmmcBackup(before_)) << Differences(WithoutEmmcBackup(before_), after);
        }
        EXPECT_EQ(AppMounts(), "");
    }
}

TEST_F(UpdateFlow, FailuresOfTheAnalysis) {
    RunFailures("A");
}

TEST_F(UpdateFlow, FailuresOfTheBootMedia) {
    RunFailures("P");
}

TEST_F(UpdateFlow, FailuresOfTheStagingAndTheEnd) {
    RunFailures("CR");
}

TEST_F(UpdateFlow, AKilledDecompressorFailsTheStagingAndRollsBack) {
    Build();
    // The real xz is kept aside and restored afterwards; the script put in its place kills its own
    // shell with SIGKILL.
    fs::copy_file("/usr/bin/xz", "/tmp/xz.real");
    WriteTextFile("/usr/bin/xz", "#!/bin/sh\nkill -9 $$\n");
    // Exit status 26 matches the staging failure C:-26; the restore follows an EXPECT, not an
    // ASSERT, so it runs even when this check fails.
    EXPECT_EQ(RunUpdater({"-x"}), 26);
    fs::copy_file("/tmp/xz.real", "/usr/bin/xz", fs::copy_options::overwrite_existing);
    // Compared exactly, padding included.
    EXPECT_EQ(ReadTextFile(kProgressFile), "C:-26:      ");
    EXPECT_EQ(WithoutEmmcBackup(ReadApplianceState(appliance_, emmc_)), WithoutEmmcBackup(before_));
}

TEST_F(UpdateFlow, AFailureOnBuild7135TakesTheUpdateReasonFromPackageServices) {
    Scenario s;
    s.appliance.buildNumber = "7135";
    Build(s);
    EXPECT_EQ(RunUpdater({"-x"}), 20);
    EXPECT_TRUE(SyslogContains("Start reset reason for v.7135 "));
    // On build 7135 the upgrade reason goes into the vyx-indexd service file and not into the
    // pkg-vyxdrive one.
    EXPECT_EQ(ReadTextFile("/run/zelmservice/service/pkg-vyxdrive.cfg").find("vyx-upgrade"), std::string::npos);
    EXPECT_NE(ReadTextFile("/run/zelmservice/service/vyx-indexd.cfg").find("vyx-upgrade"), std::string::npos);
}

}  // namespace
