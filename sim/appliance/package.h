// A sample update package for the simulated appliance, built from a seed:
// the same seed and sizes give the same bytes. It holds what the update
// flow reads and stages: "VERSION" (extract sizes equal to the real unpacked
// KB), the flash and eMMC images ("RedBoot.msys", "zImage", "rd.bin",
// "vendor", each fitting the appliance flash), the system archive
// "hda1.tgz" (xz of a deterministic tar), "packages/", the two databases,
// the SAS firmware tool, optional scripts and markers, "texts/", and the
// package maker's "checksum.zelm" over every file with its trailer (the
// ramdisk listed both as "rd.bin" and as "rd.gz", the name on the boot
// media). Runs inside sim/sandbox with the stand-in programs installed.
//
//     sim::Package package;
//     std::string error = sim::MakePackage({.dir = "/volume1/mev@lo", .systemBytes = 4 << 20}, &package);
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr char kPackageInstalledVersion[] = "/etc.defaults/VERSION";
inline constexpr char kPackageInstalledConf[] = "/etc.defaults/zelminfo.conf";

struct PackageSpec {
    std::string dir = "/volume1/mev@lo";  // replaced when present
    std::string seed = "package";
    uint64_t systemBytes = 1024 * 1024;   // bytes of system files inside "hda1.tgz" (before tar)
    uint64_t packagesBytes = 64 * 1024;   // bytes of files in "packages/"
    std::string unique = "zelm_armada_z9";
    int major = 7;
    int minor = 0;
    int buildphase = 1;
    int build = 41890;
    bool manutil = false;         // an "updater_manutil" that exits 0
    bool bootloaderScript = false;  // a "uboot_do_upd.sh" that exits 0
    bool noFlashUpdate = false;   // the "noflashupdate" marker
    bool systemArchive = true;    // "hda1.tgz" at all
    // More top-level files (name, bytes), listed in "checksum.zelm" like the others.
    std::vector<std::pair<std::string, std::string>> extraFiles{};
    // A program copied in as "updater" (executable), listed like the rest:
    // the appliance starts the update from the package's own copy.
    std::string updaterFrom{};
    // The installed system, written only where its files are missing.
    std::string installedUnique = "zelm_armada_z9";
    int installedBuild = 25556;
    std::vector<std::pair<std::string, std::string>> installedFlags{};  // e.g. {"supportraid", "yes"}
};

struct Package {
    std::string dir;
    // Unpacked sizes in KB as "VERSION" states them.
    int64_t extractsize = 0;
    int64_t packageextractsize = 0;
    int64_t indexdbextractsize = 0;
    int64_t zelmhdpackimgextractsize = 0;
    uint64_t systemTarBytes = 0;  // the tar inside "hda1.tgz"
    std::vector<std::string> files;  // every file below dir, relative, "checksum.zelm" left out
};

// Builds the package; "" or what went wrong.
std::string MakePackage(const PackageSpec& spec, Package* package = nullptr);

}  // namespace sim
