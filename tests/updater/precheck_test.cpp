// The pre-update compatibility check, run as the user interface runs it: the
// real `updater -p -l <language>` started from an unpacked package, on an
// appliance with its installed version, volumes, services, packages and
// high-availability role.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keyvalue.h"
#include "platform/proc.h"
#include "sim/appliance/ha_node.h"
#include "sim/appliance/services.h"
#include "sim/appliance/volumes.h"
#include "sim/devices/control.h"
#include "support/plant.h"
#include "support/sim.h"
#include "updater/modes.h"
#include "updater/settings.h"

namespace {

using zelm::test::ReadTextFile;
using zelm::test::ScriptedAnswer;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// The unpacked package the updater is told it runs from; Build writes its VERSION and texts here,
// and SetUp removes it so no case sees another's package.
constexpr char kPackageDir[] = "/tmp/pkg";
// Passed as argv[0] while the binary itself is started from ZELM_UPDATER_PATH, so the texts are
// looked up beside this path, under /tmp/pkg/texts/<language>/strings, as the logged paths below
// show.
constexpr char kProgram[] = "/tmp/pkg/updater";
// The file the check leaves for the interface: a can_continue line and a reason line. A case that
// expects no verdict also requires that this file be absent.
constexpr char kVerdict[] = "/tmp/customized_reason";
// Replaced in Build by a scripted tool. The tests read its recorded argv to learn which packages
// the cluster check asked about.
constexpr char kPackageTool[] = "/usr/zelm/bin/zelmpkg";
constexpr uint64_t kMiB = 1024 * 1024;
// An empty tmpfs of size S has S bytes available; a small file takes one block of them.
constexpr uint64_t kLunFileBlock = 4096;

// One text for each key the check looks up. Each is short and distinct, so a verdict shows which
// check fired. Texts with %s take the check's argument, such as the version needed or the package
// names.
const std::map<std::string, std::string> kTexts = {
    {"not_enough_version", "Update to %s first."},
    {"full_volume_desc", "Volume full."},
    {"ldap_with_xhv_desc", "LDAP on HA."},
    {"not_supported_pkg_for_xhv", "Remove %s."},
    {"block_new_vyx_dr_desc", "DR runs."},
    {"incompatible_desc", "Incompatible:"},
    {"never_support_desc", "Never supported:"},
    {"update_to_deskary3", "Tabulor 3 needed."},
    {"update_to_deskary3_and_replace_cloud", "Tabulor 3 and cloud."},
};

// The list entry the soft checks write for each package; expectations are compared byte for byte,
// so this must match the updater's markup exactly.
std::string Item(const std::string& name) {
    return "<li style=\"list-style-position: inside;\">" + name + "</li>";
}

// The exact bytes of a verdict file: two lines, each ending in a newline. A "yes" with a non-empty
// reason means the update may go on but the user is told something.
std::string Verdict(const std::string& canContinue, const std::string& reason) {
    return "can_continue=" + canContinue + "\nreason=" + reason + "\n";
}

// No volume table at all, so the volume checks find nothing to report; this differs from
// Volumes({}), which gives a table with no volumes.
sim::VolumeLayout NoVolumes() {
    sim::VolumeLayout layout;
    layout.table = false;
    return layout;
}

// The appliance as one case sets it up; the defaults have nothing to report.
struct Appliance {
    // 25556 is past every build limit the hard checks use: 7321 for the version check and 15017
    // for LDAP on a cluster.
    int build = 25556;
    int major = 6, minor = 2;
    // The volume check wants an internal volume with room for more than twice this. For example,
    // 8191 KiB twice is 16382 KiB, which fits the 16384 KiB of a 16 MiB tmpfs, while 8192 KiB
    // twice equals it and is reported as full.
    int64_t packageExtractSize = 3000;  // KiB
    std::map<std::string, std::string> texts = kTexts;
    sim::HaNode node = sim::HaNode::kNotHa;
    std::vector<std::string> installedPackages;  // zelmpkg says "installed"
    std::vector<std::string> enabledPackages;    // "/var/packages/<id>/enabled"
    std::map<std::string, std::string> packageInfo;  // "/var/packages/<id>/INFO" contents
    sim::VolumeLayout volumes = NoVolumes();
    // Written last in Build, after the volumes are mounted, so a path under /volume1 lands on that
    // volume's tmpfs and uses up its space.
    std::map<std::string, std::string> files;  // more files, by path
    bool ldapEnabled = false;
    bool disasterRecovery = false;
};

// One row of a table test: the setup applied to a default Appliance, the exit status expected from
// the updater, and the exact verdict file contents.
struct Case {
    const char* name;
    std::function<void(Appliance&)> setup;
    int status;
    std::string verdict;  // "": no verdict file
};

// Takes every volume mount an earlier case made off its mount point.
void UnmountVolumes() {
    std::vector<std::string> points;
    std::istringstream mounts(ReadTextFile("/proc/mounts"));
    // Each /proc/mounts line gives the device and the mount point; the rest of the line is skipped
    // with getline.
    for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);) {
        if (point.starts_with("/volume")) points.push_back(point);
    }
    // Mounts come off in reverse order, so a mount made on top of another is removed before the
    // one beneath it. MNT_DETACH lets a busy mount go as well, instead of failing.
    for (auto it = points.rbegin(); it != points.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

class PreUpdateCheck : public testing::Test {
protected:
    // Runs once per TEST_F and again by RunCases before each case; it removes everything an
    // earlier run may have left, including the disaster-recovery marker files.
    void SetUp() override {
        for (const char* path : {kPackageDir, kVerdict, "/etc.defaults", "/etc/zelminfo.conf", "/var/packages",
                                 "/tmp/.systemdr.running", "/tmp/.systemdr.not.running",
                                 "/tmp/.skip_dr_upgrade_check", "/volume1/@iSCSITrg"}) {
            std::filesystem::remove_all(path);
        }
        UnmountVolumes();
        mkdir("/initrd", 0755);  // an installed system, not the installer
        ASSERT_EQ(sim::ClearServices(), "");
    }

    // Writes the installed system (by default 6.2-25556) and a package for version 7.0-41890 with
    // the same unique model name. Of the package sizes, only packageextractsize changes from case
    // to case.
    static void Build(const Appliance& a) {
        WriteTextFile("/etc.defaults/VERSION", "majorversion=\"" + std::to_string(a.major) + "\"\nminorversion=\"" +
                                                   std::to_string(a.minor) + "\"\nbuildphase=\"1\"\nbuildnumber=\"" +
                                                   std::to_string(a.build) + "\"\n");
        WriteTextFile("/etc.defaults/zelminfo.conf", "unique=\"zelm_armada_z9\"\n");
        WriteTextFile(std::string(kPackageDir) + "/VERSION",
                      "unique=\"zelm_armada_z9\"\nmajorversion=\"7\"\nminorversion=\"0\"\nbuildphase=\"1\"\n"
                      "buildnumber=\"41890\"\nextractsize=\"5000\"\npackageextractsize=\"" +
                          std::to_string(a.packageExtractSize) +
                          "\"\nindexdbextractsize=\"12\"\nzelmhdpackimgextractsize=\"9\"\n");
        std::string texts;
        // One key=value line for each text; a key erased from the map is simply absent, which is
        // how cases test the fallback wording.
        for (const auto& [key, value] : a.texts) texts += key + "=" + value + "\n";
        WriteTextFile(std::string(kPackageDir) + "/texts/enu/strings", texts);
        ASSERT_EQ(sim::MakeHaNode(a.node), "");
        // The answers below give exit code 0 to "version <id>" for each installed package, and
        // this is how the updater learns that the package is installed.
        zelm::test::InstallScriptedTool(kPackageTool, "", 1);
        std::vector<ScriptedAnswer> answers;
        for (const auto& id : a.installedPackages) {
            ScriptedAnswer installed;
            installed.pattern = "version " + id;
            installed.exitCode = 0;
            answers.push_back(installed);
        }
        zelm::test::SetScriptedAnswers("zelmpkg", answers);
        for (const auto& id : a.enabledPackages) WriteTextFile("/var/packages/" + id + "/enabled", "");
        for (const auto& [id, info] : a.packageInfo) WriteTextFile("/var/packages/" + id + "/INFO", info);
        ASSERT_EQ(sim::LayOutVolumes(a.volumes), "");
        for (const auto& [path, content] : a.files) WriteTextFile(path, content);
        if (a.ldapEnabled) {
            sim::ServiceFiles ldap;
            ldap.base = sim::ServiceBaseJson("yes");
            ASSERT_EQ(sim::BuildService("ldap-server", ldap), "");
        }
        // The runsystemdr line is put in front of whatever the steps above left in
        // /etc/zelminfo.conf, so the rest of that file is kept.
        WriteTextFile("/etc/zelminfo.conf", std::string("runsystemdr=") + (a.disasterRecovery ? "yes" : "no") + "\n" +
                                                ReadTextFile("/etc/zelminfo.conf"));
        // Cleared so that SyslogContains only sees messages from the run that follows.
        zelm::test::ClearCapturedSyslog();
    }

    // `updater -p -l <language>` started as from the package; its exit status.
    static int Run(const std::string& language = "enu") {
        const char* argv[] = {kProgram, "-p", "-l", language.c_str(), nullptr};
        FILE* out = KWORCProcPopenV(ZELM_UPDATER_PATH, "r", argv);
        if (out == nullptr) return -1;
        char line[256];
        // The output is drained before pclose so the child never blocks on a full pipe.
        while (std::fgets(line, sizeof line, out) != nullptr) {
        }
        const int status = KWORCProcPclose(out);
        // A child killed by a signal, or a failed pclose, gives -1, so neither can pass for the
        // exit status 0 or 62 that a case expects.
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Each case on an appliance of its own: the exit status and the verdict file.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Called again because the TEST_F ran SetUp only once, before the first case.
            SetUp();
            Appliance appliance;
            c.setup(appliance);
            Build(appliance);
            EXPECT_EQ(Run(), c.status);
            EXPECT_EQ(ReadTextFile(kVerdict), c.verdict);
            // An empty expected verdict is checked twice, because an empty file and a missing file
            // would both read as "".
            if (c.verdict.empty()) {
                EXPECT_FALSE(std::filesystem::exists(kVerdict));
            }
        }
    }
};

// Internal by default. In the cases below, volumes on "loc-usb" or "loc-eunit" never make the
// check report a lack of room, even for a 1 GiB package.
sim::VolumeSpec Volume(const std::string& mountPoint, uint64_t bytes, const std::string& location = "loc-internal") {
    sim::VolumeSpec volume;
    volume.mountPoint = mountPoint;
    volume.location = location;
    volume.sizeBytes = bytes;
    return volume;
}

// A volume table with these volumes, each a tmpfs of its size.
sim::VolumeLayout Volumes(std::vector<sim::VolumeSpec> volumes) {
    sim::VolumeLayout layout;
    layout.volumes = std::move(volumes);
    return layout;
}

// In every case here, a verdict of yes with an empty reason comes with exit status 0; every report
// or block comes with 62.
const std::string kNothingToSay = Verdict("yes", "");

TEST_F(PreUpdateCheck, HardChecksBlockWithTheirReason) {
    const std::string lunConf = "/volume1/@iSCSITrg/iscsi_lun.conf";
    RunCases({
        {"build 7320", [](Appliance& a) { a.build = 7320; }, 62, Verdict("no", "Update to VYX 6.0-7321 first.")},
        {"build 7000 of 4.2", [](Appliance& a) { a.build = 7000, a.major = 4, a.minor = 2; }, 62,
         Verdict("no", "Update to VYX 4.3 first.")},
        {"build 7320 without its text", [](Appliance& a) { a.build = 7320, a.texts.erase("not_enough_version"); },
         62, Verdict("no", "VYX 6.0-7321")},
        {"directives stay text", [](Appliance& a) { a.build = 7320, a.texts["not_enough_version"] = "%n%x %s %s"; },
         62, Verdict("no", "%n%x VYX 6.0-7321 %s")},
        {"LUNs on a volume with 100 MiB free",
         [&](Appliance& a) {
             // After the LUN configuration file takes one block, exactly 100 MiB is left; that
             // still counts as full, while one block more passes in the next test.
             a.volumes = Volumes({Volume("/volume1", 100 * kMiB + kLunFileBlock)});
             a.files[lunConf] = "[lun1]\nsize=1\n";
         },
         62, Verdict("no", "Volume full.<br>[/volume1]")},
        {"LUNs in the older folder",
         [&](Appliance& a) {
             // The current LUN file has no section, so the older folder's file decides; the two
             // files leave less than 100 MiB free.
             a.volumes = Volumes({Volume("/volume1", 100 * kMiB)});
             a.files[lunConf] = "no sections\n";
             a.files["/volume1/@iSCSI/LUN/iscsi_lun.conf"] = "[lun1]\n";
         },
         62, Verdict("no", "Volume full.<br>[/volume1]")},
        {"a LUN file whose sections cannot be listed",
         [&](Appliance& a) {
             a.volumes = Volumes({Volume("/volume1", 100 * kMiB + kLunFileBlock)});
             // A file whose sections cannot be listed is treated as holding LUNs, so the block
             // still applies.
             a.files[lunConf] = "[" + std::string(2000, 'l') + "]\n";  // a section line too long to list
         },
         62, Verdict("no", "Volume full.<br>[/volume1]")},
        {"LDAP server on a cluster at build 15016",
         [](Appliance& a) { a.node = sim::HaNode::kActive, a.build = 15016, a.ldapEnabled = true; }, 62,
         Verdict("no", "LDAP on HA.<br>")},
        {"packages a cluster cannot update with",
         [](Appliance& a) { a.node = sim::HaNode::kActive, a.installedPackages = {"Exavolt", "Virtumor"}; }, 62,
         Verdict("no", "Remove Virtumor, Exavolt.")},
        {"disaster recovery runs", [](Appliance& a) { a.disasterRecovery = true; }, 62,
         Verdict("no", "DR runs.<br>")},
        {"the first block wins",
         [](Appliance& a) { a.node = sim::HaNode::kActive, a.build = 7320, a.installedPackages = {"Virtumor"}; },
         62, Verdict("no", "Update to VYX 6.0-7321 first.")},
    });
    // Build reinstalls the tool for every case, so this only covers the last case: after the
    // version block, the cluster package check never ran.
    EXPECT_TRUE(zelm::test::ScriptedToolArgv("zelmpkg").empty()) << "no check runs after a block";
}

TEST_F(PreUpdateCheck, HardChecksLetTheUpdateThroughJustPastTheirLimits) {
    const std::string lunConf = "/volume1/@iSCSITrg/iscsi_lun.conf";
    RunCases({
        {"build 7321", [](Appliance& a) { a.build = 7321; }, 0, kNothingToSay},
        {"LUNs with one block more than 100 MiB",
         [&](Appliance& a) {
             // One block over the 100 MiB that the previous test blocked on, so the check passes.
             a.volumes = Volumes({Volume("/volume1", 100 * kMiB + kLunFileBlock + 4096)});
             a.files[lunConf] = "[lun1]\n";
         },
         0, kNothingToSay},
        {"a LUN file without sections",
         [&](Appliance& a) {
             a.volumes = Volumes({Volume("/volume1", 100 * kMiB)});
             // The same space as the older-folder case that blocked, but no LUN section is found
             // anywhere, so space is not checked.
             a.files[lunConf] = "size=1\n";
         },
         0, kNothingToSay},
        {"LDAP server at build 15017", [](Appliance& a) { a.node = sim::HaNode::kActive, a.build = 15017,
                                                          a.ldapEnabled = true; },
         0, kNothingToSay},
        {"LDAP server without a cluster", [](Appliance& a) { a.build = 15016, a.ldapEnabled = true; }, 0,
         kNothingToSay},
        {"cluster packages without a cluster", [](Appliance& a) { a.installedPackages = {"Virtumor"}; }, 0,
         kNothingToSay},
        {"disaster recovery told to skip",
         [](Appliance& a) { a.disasterRecovery = true, a.files["/tmp/.skip_dr_upgrade_check"] = ""; }, 0,
         kNothingToSay},
    });
}

// Markers in "/tmp" are anyone's to create: whatever a local user plants
// there neither lifts the disaster-recovery block nor makes a standalone
// system look like a passive node that answers at once.
TEST_F(PreUpdateCheck, PlantedMarkersLiftNoBlock) {
    // Each marker is tried with each kind of plant, on an appliance where disaster recovery runs.
    for (const char* marker : {"/tmp/.skip_dr_upgrade_check", "/tmp/.systemdr.not.running", "/tmp/.ha.running"}) {
        for (const zelm::test::Plant plant : zelm::test::kEveryPlant) {
            SCOPED_TRACE(std::string(marker) + ", " + zelm::test::NameOf(plant));
            SetUp();
            Appliance appliance;
            appliance.disasterRecovery = true;
            Build(appliance);
            std::filesystem::remove_all(marker);
            zelm::test::PlantTargets();
            const auto planted = zelm::test::PlantAt(marker, plant);
            // Run in a child with a 60-second limit, so a run that waits, as if for a passive
            // node, fails the test instead of stalling it.
            zelm::test::InChildWithin(60, [] { EXPECT_EQ(Run(), 62); });
            EXPECT_EQ(ReadTextFile(kVerdict), Verdict("no", "DR runs.<br>"));
            // Nothing the planted entry points at may have been changed by the run.
            EXPECT_TRUE(zelm::test::PlantTargetsUntouched());
        }
    }
}

// The updater asks zelmpkg about every cluster package in its own table order, not in the order
// the packages were installed; "Remove Virtumor, Exavolt." above follows the same order.
TEST_F(PreUpdateCheck, ClusterPackagesAreAskedForInTableOrder) {
    Appliance appliance;
    appliance.node = sim::HaNode::kActive;
    appliance.installedPackages = {"Postrix-Hub"};
    Build(appliance);
    EXPECT_EQ(Run(), 62);
    const std::vector<std::vector<std::string>> asked = {
        {"version", "Virtumor"}, {"version", "Rebounder"}, {"version", "Postrix-Hub"}, {"version", "Exavolt"}};
    EXPECT_EQ(zelm::test::ScriptedToolArgv("zelmpkg"), asked);
    EXPECT_TRUE(SyslogContains("Failed to check if any conflict pkg exists."));
}

TEST_F(PreUpdateCheck, MissingBlockTextIsLoggedByItsKey) {
    Appliance appliance;
    appliance.disasterRecovery = true;
    // Without the text, the block falls back to built-in wording and logs the key it lacked.
    appliance.texts.erase("block_new_vyx_dr_desc");
    Build(appliance);
    EXPECT_EQ(Run(), 62);
    EXPECT_EQ(ReadTextFile(kVerdict), Verdict("no", "System disaster recovery is running<br>"));
    EXPECT_TRUE(SyslogContains("No text for [block_new_vyx_dr_desc] in /tmp/pkg/texts/enu/strings"));
}

TEST_F(PreUpdateCheck, TextsThatCannotBeReadStillBlock) {
    Appliance appliance;
    appliance.build = 7320;
    Build(appliance);
    // The texts file is there, but the updater cannot open it for reading.
    const auto rule = sim::faults::FileFault("/tmp/pkg/texts/enu/strings", sim::faults::Op::kOpen, 1, EIO,
                                             sim::faults::kPersistent, "updater");
    ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
    EXPECT_EQ(Run(), 62);
    // Confirms that the fallback came from the failed open and not from some other path.
    EXPECT_TRUE(sim::faults::FileRuleFired(0, rule));
    sim::faults::ClearFaults();
    // Without a text, the version block gives only the version it needs.
    EXPECT_EQ(ReadTextFile(kVerdict), Verdict("no", "VYX 6.0-7321"));
    EXPECT_TRUE(SyslogContains("No text for [not_enough_version]"));
}

TEST_F(PreUpdateCheck, SoftChecksInformInPackageVolumeTabulorOrder) {
    const std::string tabulor25 = "version=\"2.5\"\n";
    RunCases({
        {"an incompatible package", [](Appliance& a) { a.enabledPackages = {"Glimbox"}; }, 62,
         Verdict("yes", "Incompatible:" + Item("Glimbox") + "<br>")},
        {"both tables",
         [](Appliance& a) { a.enabledPackages = {"Sentwall", "Glimbox", "Epochsafe", "zVapor"}; }, 62,
         Verdict("yes", "Incompatible:" + Item("Glimbox") + Item("zVapor") + "<br>Never supported:" +
                            Item("Epoch Safe") + Item("Sent Wall") + "<br>")},
        {"only external volumes",
         [](Appliance& a) {
             // 1 << 20 KiB is 1 GiB, far more than either 1 MiB volume holds, yet nothing is
             // reported because neither volume is internal.
             a.packageExtractSize = 1 << 20;
             a.volumes = Volumes({Volume("/volumeUSB1/usbshare", kMiB, "loc-usb"),
                                      Volume("/volumeX1", kMiB, "loc-eunit")});
         },
         0, kNothingToSay},
        {"an internal volume with room for twice the package",
         [](Appliance& a) {
             a.packageExtractSize = 8191;
             a.volumes = Volumes({Volume("/volume1", 16 * kMiB), Volume("/volumeUSB1/usbshare", kMiB, "loc-usb")});
         },
         0, kNothingToSay},
        {"no internal volume with room",
         [](Appliance& a) {
             a.packageExtractSize = 8192;
             a.volumes = Volumes({Volume("/volume1", 16 * kMiB)});
         },
         62, Verdict("yes", "Volume full.<br>")},
        {"Tabulor 2.5", [&](Appliance& a) { a.packageInfo["Tabulor"] = tabulor25; }, 62,
         Verdict("yes", "Tabulor 3 needed.<br>")},
        {"Tabulor 1.0 with the cloud package",
         [&](Appliance& a) { a.packageInfo = {{"Tabulor", "version=1.0\n"}, {"Vantdrift", "version=2\n"}}; }, 62,
         Verdict("yes", "Tabulor 3 and cloud.<br>")},
        {"Tabulor 3.0", [](Appliance& a) { a.packageInfo["Tabulor"] = "version=3.0\n"; }, 0, kNothingToSay},
        {"Tabulor 0.9", [](Appliance& a) { a.packageInfo["Tabulor"] = "version=0.9\n"; }, 0, kNothingToSay},
        {"all three",
         [&](Appliance& a) {
             a.packageInfo["Tabulor"] = tabulor25;
             a.enabledPackages = {"Nimbarch"};
             a.packageExtractSize = 8192;
             a.volumes = Volumes({Volume("/volume1", 16 * kMiB)});
         },
         62, Verdict("yes", "Never supported:" + Item("Nimb Arch") + "<br>Volume full.<br>Tabulor 3 needed.<br>")},
        {"a package size no volume can hold twice",
         [](Appliance& a) {
             // Twice INT64_MAX does not fit in int64_t; the case expects an ordinary "Volume full"
             // report.
             a.packageExtractSize = INT64_MAX;
             a.volumes = Volumes({Volume("/volume1", 16 * kMiB)});
         },
         62, Verdict("yes", "Volume full.<br>")},
        {"a negative package size", [](Appliance& a) { a.packageExtractSize = -1; }, 62, ""},
    });
}

TEST_F(PreUpdateCheck, LongReasonReachesTheFileWholeUpToItsBound) {
    Appliance appliance;
    appliance.enabledPackages = {"Glimbox"};
    appliance.texts["incompatible_desc"] = std::string(6 * 1024, 'w');
    Build(appliance);
    EXPECT_EQ(Run(), 62);
    const std::string reason = appliance.texts["incompatible_desc"] + Item("Glimbox") + "<br>";
    // The buffer is one byte bigger than the reason, so a reason cut short on reading would show
    // up as a mismatch.
    std::string read(reason.size() + 1, '\0');
    EXPECT_EQ(KWORCFileGetKeyValue(kVerdict, "reason", read.data(), static_cast<int>(read.size()), 0),
              static_cast<int>(read.size()));
    EXPECT_EQ(read.c_str(), reason);
    EXPECT_EQ(ReadTextFile(kVerdict), Verdict("yes", reason));

    // Over 8191 bytes the reason is cut before the character that does not fit, and the cut logged.
    appliance.texts["incompatible_desc"] = std::string(8190, 'w') + "\xE2\x82\xAC";
    Build(appliance);
    EXPECT_EQ(Run(), 62);
    EXPECT_EQ(ReadTextFile(kVerdict), Verdict("yes", std::string(8190, 'w')));
    EXPECT_TRUE(SyslogContains("Reason cut from"));
}

TEST_F(PreUpdateCheck, PassiveNodeAnswersAtOnceAndLeavesTheOldVerdict) {
    Appliance appliance;
    appliance.node = sim::HaNode::kPassive;
    appliance.build = 7320;
    Build(appliance);
    // An old verdict is written first to show that a passive node does not touch it.
    WriteTextFile(kVerdict, Verdict("no", "old"));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadTextFile(kVerdict), Verdict("no", "old"));
    EXPECT_TRUE(zelm::test::ScriptedToolArgv("zelmpkg").empty());
}

TEST_F(PreUpdateCheck, WithoutTextsForTheLanguageNothingIsWritten) {
    Build(Appliance{});
    WriteTextFile(kVerdict, Verdict("no", "old"));
    EXPECT_EQ(Run("ger"), 62);
    // A run that cannot load its texts removes the verdict, so the interface cannot read a stale
    // answer.
    EXPECT_FALSE(std::filesystem::exists(kVerdict)) << "an old verdict must not pass for this run's";
    EXPECT_TRUE(SyslogContains("Failed to get strings! /tmp/pkg/texts/ger/strings"));
}

// The option parser refuses such languages already; the check does not rely
// on it. Nor is a texts path longer than its 1024 bytes ever cut to fit.
TEST_F(PreUpdateCheck, TextsOutsideTheLanguageFolderOrTooLongTakeTheMissingTextsPath) {
    Build(Appliance{});
    std::string deep = kPackageDir;
    // Five 200-byte folders push the texts path past its 1024 bytes, so a path cut to fit would
    // end in a different file.
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(200, 'd');
    // A texts file is placed wherever an unchecked or cut path would lead: "../x" would give
    // x/strings, and "." or "" would give texts/strings. Reading any of them would produce a
    // verdict.
    for (const std::string& path : {std::string("/tmp/pkg/x/strings"), std::string("/tmp/pkg/texts/strings"),
                                    deep + "/texts/enu/strings"}) {
        WriteTextFile(path, "not_enough_version=%s\n");
    }
    struct Case {
        std::string program;
        const char* language;
    } cases[] = {{kProgram, "../x"}, {kProgram, "."}, {kProgram, ""}, {deep + "/updater", "enu"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        zelm::test::ClearCapturedSyslog();
        // UPDTPreUpdateCheck is called in this process with the globals set directly, which
        // bypasses the option parser that would refuse such languages.
        ASSERT_LT(c.program.size(), sizeof(gszProgramPath));
        std::strcpy(gszProgramPath, c.program.c_str());
        std::strcpy(gszLanguage, c.language);
        EXPECT_EQ(UPDTPreUpdateCheck(), 62);
        EXPECT_FALSE(std::filesystem::exists(kVerdict));
        EXPECT_TRUE(SyslogContains("Failed to get strings!"));
    }
}

TEST_F(PreUpdateCheck, VerdictThatCannotBeWrittenFailsTheCheck) {
    Build(Appliance{});
    // A directory in the way of the verdict file makes the write fail, and the check then fails
    // even though it has nothing to report.
    std::filesystem::create_directories(std::string(kVerdict) + "/in_the_way");
    EXPECT_EQ(Run(), 62) << "nothing to report, but the interface would find no answer";
    EXPECT_TRUE(SyslogContains("Failed to set key value [0x"));
}

}  // namespace
