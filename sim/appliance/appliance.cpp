/*
 * Builds the simulated appliance in a fixed order: tools and installed files, the dual-head and
 * install-marker layout, the flash, the eMMC boot partition, the system partition, the volume,
 * then the services. Each step returns "" or a message, and the Appliance handed back is filled
 * only when all of them succeed. The system partition is filled from a tree staged under /tmp and
 * removed afterwards. Without RAID, a scripted partition-table tool is installed as well.
 */
#include "sim/appliance/appliance.h"

#include <filesystem>
#include <initializer_list>

#include "sim/appliance/boot_partition.h"
#include "sim/appliance/cksum_list.h"
#include "sim/appliance/files.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/identity.h"
#include "sim/appliance/services.h"
#include "sim/appliance/tools.h"
#include "sim/appliance/volumes.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

constexpr char kRaidNode[] = "/dev/md0";
constexpr char kDiskNode[] = "/dev/sda1";
constexpr char kVolumeNode[] = "/dev/md2";
constexpr char kSystemStage[] = "/tmp/sim-appliance-root";
constexpr const char* kEmmcFiles[] = {"zImage", "rd.gz", "vendor"};

// The partition-table tool's scenario: the two partitions the platform asks about.
constexpr char kSfdiskPath[] = "/sbin/sfdisk";
constexpr char kScenarioDir[] = "/run/sim/tools/";
constexpr uint64_t kFirstSector = 2048;
constexpr uint64_t kSwapSectors = 4194304;  // 2 GiB between the system and the data partition

std::string Flag(bool on) {
    return on ? "yes" : "no";
}

std::string ModelConf(const ApplianceSpec& spec) {
    // With the spec's defaults: unique="zelm_armada_z9", support_emmc_boot="yes",
    // supportraid="yes", usbtrove="no" and support_dual_head="no", one per line.
    return "unique=\"" + spec.unique + "\"\nsupport_emmc_boot=\"" + Flag(spec.emmcBoot) + "\"\nsupportraid=\"" +
           Flag(spec.raid) + "\"\nusbtrove=\"" + Flag(spec.usbtrove) + "\"\nsupport_dual_head=\"" +
           Flag(spec.dualHead) + "\"\n";
}

// The installed system's files below `root` ("" for the running system).
std::string LayOutInstalledFiles(const std::string& root, const ApplianceSpec& spec) {
    // Both files are written before FirstError sees either result, since every element of a braced
    // list is evaluated.
    return FirstError({PlaceFile(root + kInstalledVersionPath, FileSpec::Text(InstalledVersionText(spec))),
                       PlaceFile(root + kDefaultConfPath, FileSpec::Text(ModelConf(spec)))});
}

std::string LayOutInstallMarker(bool networkInstall) {
    // A network install has no "/initrd"; any other install gets it as an empty directory.
    return PlaceFile(kInstalledMarker, networkInstall ? FileSpec::Absent() : FileSpec::Directory());
}

// The system partition's tree: its version files and a recovery copy that
// passes its own checksum list.
std::string StageSystemRoot(const ApplianceSpec& spec) {
    std::error_code ec;
    // Clears what an earlier build staged, so the new image holds only this spec's files.
    fs::remove_all(kSystemStage, ec);
    const std::string patch = std::string(kSystemStage) + kRecoveryPatchDir;
    fs::create_directories(patch, ec);
    if (ec) return "cannot make " + patch + ": " + ec.message();
    return FirstError({LayOutInstalledFiles(kSystemStage, spec),
                       WriteFile(patch + "/VERSION", InstalledVersionText(spec)),
                       WriteFile(patch + "/zImage", InstalledImage("zImage")),
                       WriteCksumList(patch, {{"VERSION", ""}, {"zImage", ""}}, true)});
}

std::string SfdiskLine(const char* device, uint64_t start, uint64_t sectors, const char* id) {
    // Example: ("/dev/sda1", 2048, 196608, "fd") gives "/dev/sda1 2048 198655 196608 fd Linux raid
    // autodetect"; the end is the last sector, start + sectors - 1.
    return std::string(device) + " " + std::to_string(start) + " " + std::to_string(start + sectors - 1) + " " +
           std::to_string(sectors) + " " + id + " Linux raid autodetect\n";
}

// Without RAID the platform sizes the system partition from the partition
// table: the tool answers for "/dev/sda" what the image holds.
std::string ScriptPartitionTable(uint64_t systemBytes) {
    const uint64_t systemSectors = systemBytes / 512;
    // Example with the default 96 MiB: 196608 system sectors, so the data partition starts at 2048
    // + 196608 + 4194304 = 4392960.
    const uint64_t dataStart = kFirstSector + systemSectors + kSwapSectors;
    const std::string scenario = std::string(kScenarioDir) + "sfdisk";
    std::error_code ec;
    fs::create_directories(kScenarioDir, ec);
    fs::create_directories(fs::path(kSfdiskPath).parent_path(), ec);
    // The generic scripted tool is copied over "/sbin/sfdisk", so the platform runs it in place of
    // the real program.
    fs::copy_file(ToolsDirectory() + "/scripted_tool.sh", kSfdiskPath, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::string("cannot install ") + kSfdiskPath + ": " + ec.message();
    fs::permissions(kSfdiskPath, fs::perms(0755), ec);
    // Removes the scenario files of an earlier run before the new answers are written.
    for (const char* stale : {".argv", ".calls", ".count1", ".count2", ".out", ".rc"}) fs::remove(scenario + stale, ec);
    // The two expected argument lines ask about partitions 1 and 3 of "/dev/sda". The answer files
    // give the system partition at its real size and a data partition twice as large.
    return FirstError({WriteFile(scenario + ".answers", "1 persistent 0 -l -uS -N1 /dev/sda\n"
                                                        "1 persistent 0 -l -uS -N3 /dev/sda\n"),
                       WriteFile(scenario + ".answer1.out", SfdiskLine(kDiskNode, kFirstSector, systemSectors, "fd")),
                       WriteFile(scenario + ".answer2.out", SfdiskLine("/dev/sda3", dataStart, 2 * systemSectors, "fd")),
                       WriteFile(scenario + ".rc", "1")});
}

std::string BuildSystemPartition(const ApplianceSpec& spec, Appliance* out) {
    // With RAID the system partition is the array node; without RAID it is the first disk
    // partition.
    out->systemNode = spec.raid ? kRaidNode : kDiskNode;
    std::string error = StageSystemRoot(spec);
    if (error.empty()) {
        error = BuildDisk({.node = out->systemNode, .sizeBytes = spec.systemBytes, .fs = DiskFs::kExt4,
                           .populateFrom = kSystemStage},
                          &out->system);
    }
    std::error_code ec;
    // The stage is removed whether or not the disk was built, since the image now holds its own
    // copy.
    fs::remove_all(kSystemStage, ec);
    // A RAID system has no partition table to script.
    if (!error.empty() || spec.raid) return error;
    return ScriptPartitionTable(spec.systemBytes);
}

std::string BuildEmmc(const ApplianceSpec& spec, Appliance* out) {
    if (!spec.emmcBoot) {
        // A model without eMMC has no such node; the loop device of an
        // earlier build goes with the sandbox.
        std::error_code ec;
        // Removing a node that is not there leaves ec clear, so repeated builds without eMMC
        // succeed.
        fs::remove(kBootPartitionNode, ec);
        return ec ? std::string("cannot remove ") + kBootPartitionNode + ": " + ec.message() : "";
    }
    BootPartitionSpec boot{.sizeBytes = spec.bootBytes};
    // Each file holds the flash image of its own name; a name the flash lacks gets empty contents.
    for (const char* name : kEmmcFiles) boot.files.push_back({name, InstalledImage(name)});
    return BuildBootPartition(boot, &out->boot);
}

std::string BuildVolume(const ApplianceSpec& spec, Appliance* out) {
    out->volumeNode = kVolumeNode;
    VolumeSpec volume;
    volume.mountPoint = kVolumePath;
    volume.dev = kVolumeNode;
    volume.mount = VolumeMount::kExt4;
    volume.sizeBytes = spec.volumeBytes;
    VolumeLayout layout;
    layout.volumes.push_back(volume);
    return LayOutVolumes(layout);
}

// A package's service and a system service, both naming "vyx-upgrade":
// only a package's service gives it up when an update fails.
std::string BuildServices() {
    const std::string custom = R"({"custom": ["vyx-upgrade", "keep-me"]})";
    // ClearServices runs first, since the elements of a braced list are evaluated in order.
    return FirstError({ClearServices(),
                       BuildService(kPackageServiceName,
                                    {ServiceBaseJson("yes", R"("is_package": "yes")"), std::nullopt, custom}),
                       BuildService(kSystemServiceName, {ServiceBaseJson("yes"), std::nullopt, custom})});
}

}  // namespace

std::string InstalledImage(const std::string& partition) {
    for (const FlashPartition& p : ApplianceFlash().partitions) {
        if (p.name == partition) return p.image;
    }
    return "";
}

std::string InstalledVersionText(const ApplianceSpec& spec) {
    // With the spec's defaults: majorversion="6", minorversion="2", buildphase="0",
    // productversion="6.2" and buildnumber="25556", one per line.
    return "majorversion=\"" + spec.majorVersion + "\"\nminorversion=\"" + spec.minorVersion + "\"\nbuildphase=\"" +
           spec.buildPhase + "\"\nproductversion=\"" + spec.productVersion + "\"\nbuildnumber=\"" + spec.buildNumber +
           "\"\n";
}

std::string MakeAppliance(const ApplianceSpec& spec, Appliance* appliance) {
    Appliance built;
    // All four of these steps run before their errors are examined; each later step runs only
    // while no error has been reported.
    std::string error = FirstError({InstallTools(), LayOutInstalledFiles("", spec),
                                    LayOutDualHead(spec.dualHead), LayOutInstallMarker(spec.networkInstall)});
    if (error.empty()) error = BuildFlash(ApplianceFlash());
    if (error.empty()) error = BuildEmmc(spec, &built);
    if (error.empty()) error = BuildSystemPartition(spec, &built);
    if (error.empty()) error = BuildVolume(spec, &built);
    if (error.empty()) error = BuildServices();
    // The caller's Appliance stays untouched on failure; a nullptr means only the sandbox is
    // wanted.
    if (error.empty() && appliance != nullptr) *appliance = built;
    return error;
}

}  // namespace sim
