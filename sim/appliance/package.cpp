/*
 * MakePackage builds a sample update package. It clears the package directory and writes the
 * pattern flash images. It fills generated file trees in a per-process scratch directory and packs
 * each one as an xz-compressed tar, using RunProgram to run tar and xz. It then writes the
 * scripts, markers, texts, updater and extra files. After that it writes "VERSION", whose extract
 * sizes come from the measured tar sizes, and then the checksum list over every file listed.
 * Finally it lays out the installed system's files where they are missing. The order matters:
 * "VERSION" needs the archive sizes, and the listing has to come after every other file is in
 * place.
 */
#include "sim/appliance/package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "sim/appliance/cksum_list.h"
#include "sim/appliance/files.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/run.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Images of the appliance's flash partitions, each well inside its partition.
struct ImageFile {
    const char* name;
    size_t bytes;
};
constexpr ImageFile kImages[] = {
    {"RedBoot.msys", 128 * 1024},
    {"zImage", 512 * 1024},
    {"rd.bin", 1024 * 1024},
    {"vendor", 4 * 1024},
};

constexpr size_t kBlockBytes = 4096;
constexpr uint64_t kFileBytes = 1024 * 1024;  // system files are at most this large

// Rounds up to whole KB: 1 byte and 1024 bytes both give 1, 1025 gives 2, and 0 gives 0.
int64_t KbOf(uint64_t bytes) {
    return static_cast<int64_t>((bytes + 1023) / 1024);
}

// `bytes` of one file: a block of the seed's pattern behind a line naming
// the block, so the content compresses like real system files do and
// every block still differs.
std::string WriteBlocks(const std::string& path, const std::string& seed, uint64_t bytes) {
    // One pattern is computed per file and shared by all its blocks; only the header line makes
    // each block unique.
    const std::string pattern = PatternImage(seed, kBlockBytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block;
    for (uint64_t at = 0, n = 0; at < bytes; at += kBlockBytes, ++n) {
        block = seed + " block " + std::to_string(n) + "\n";
        // If the header reached 4096 bytes, the min keeps the pattern length at 0, and the resize
        // below cuts the header back to one block.
        block += pattern.substr(0, kBlockBytes - std::min(block.size(), kBlockBytes));
        // The last block is shortened to what remains. For example, 5000 bytes give one block of
        // 4096 and one of 904. A size of 0 runs no loop and leaves an empty file.
        block.resize(static_cast<size_t>(std::min<uint64_t>(kBlockBytes, bytes - at)));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // A file that failed to open leaves the stream failed, so flush reports it here as well.
    return out.flush() ? "" : "cannot write " + path;
}

// `bytes` spread over files of at most kFileBytes in `dir`.
std::string WriteTree(const std::string& dir, const std::string& seed, const std::string& stem, uint64_t bytes) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return "cannot create " + dir + ": " + error.message();
    // The `n == 0` condition makes at least one file exist even for 0 bytes. For example, 2.5 MiB
    // gives stem0 and stem1 at 1 MiB each and stem2 at 0.5 MiB.
    for (uint64_t at = 0, n = 0; at < bytes || n == 0; at += kFileBytes, ++n) {
        const std::string name = stem + std::to_string(n);
        // Clamping `at` to `bytes` keeps the subtraction from wrapping in the single pass made for
        // 0 bytes.
        const uint64_t size = std::min<uint64_t>(kFileBytes, bytes - std::min(at, bytes));
        // Each file's seed includes its name, so the files of one tree differ from each other.
        if (std::string e = WriteBlocks(dir + "/" + name, seed + "/" + name, size); !e.empty()) return e;
    }
    return "";
}

// "<out>" as an xz stream of a tar of `src` with fixed names, owners and
// times; *tarBytes receives the tar's size (the unpacked size).
std::string PackTree(const std::string& src, const std::string& out, uint64_t* tarBytes) {
    const std::string tar = out + ".tar";
    // Sorted names, a zero mtime and numeric owner 0 make the tar depend only on the tree's
    // contents.
    if (std::string e = RunProgram({"/usr/bin/tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0",
                                    "--numeric-owner", "--format=gnu", "-C", src, "-cf", tar, "."});
        !e.empty()) {
        return e;
    }
    std::error_code error;
    *tarBytes = fs::file_size(tar, error);
    if (error) return "cannot size " + tar;
    if (std::string e = RunProgram({"/usr/bin/xz", "-0", "-T1", "-f", tar}); !e.empty()) return e;
    // The xz stream keeps the name `out` (for example "hda1.tgz") whatever its extension says.
    fs::rename(tar + ".xz", out, error);
    return error ? "cannot place " + out + ": " + error.message() : "";
}

std::string VersionText(const PackageSpec& spec, const Package& made) {
    const auto quoted = [](const std::string& key, const std::string& value) { return key + "=\"" + value + "\"\n"; };
    // Every value is written in double quotes, for example `buildnumber="41890"`. The extract
    // sizes are read from `made`, so this must run after the archives are packed.
    return quoted("unique", spec.unique) + quoted("majorversion", std::to_string(spec.major)) +
           quoted("minorversion", std::to_string(spec.minor)) + quoted("buildphase", std::to_string(spec.buildphase)) +
           quoted("productversion", std::to_string(spec.major) + "." + std::to_string(spec.minor)) +
           quoted("buildnumber", std::to_string(spec.build)) +
           quoted("extractsize", std::to_string(made.extractsize)) +
           quoted("packageextractsize", std::to_string(made.packageextractsize)) +
           quoted("indexdbextractsize", std::to_string(made.indexdbextractsize)) +
           quoted("zelmhdpackimgextractsize", std::to_string(made.zelmhdpackimgextractsize));
}

std::string WriteExecutable(const std::string& path, const std::string& text) {
    if (std::string e = WriteFile(path, text); !e.empty()) return e;
    return chmod(path.c_str(), 0755) == 0 ? "" : "cannot chmod " + path;
}

// The installed system, only where it is missing: a package made for a
// test that laid out its own system leaves that system alone.
std::string InstallSystemIfMissing(const PackageSpec& spec) {
    // The version file states 6.2 with the spec's installed build.
    if (!fs::exists(kPackageInstalledVersion)) {
        const std::string text = "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"2\"\nproductversion=\"6.2\"\n"
                                 "buildnumber=\"" + std::to_string(spec.installedBuild) + "\"\n";
        if (std::string e = PlaceFile(kPackageInstalledVersion, FileSpec::Text(text)); !e.empty()) return e;
    }
    if (!fs::exists(kPackageInstalledConf)) {
        // The spec's unique value comes first, then installedFlags in their given order.
        std::vector<std::pair<std::string, std::string>> keys = {{"unique", spec.installedUnique}};
        keys.insert(keys.end(), spec.installedFlags.begin(), spec.installedFlags.end());
        return SetConfKeys(kPackageInstalledConf, keys);
    }
    return "";
}

// Every regular file below dir, relative, sorted.
std::vector<std::string> ListFiles(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    }
    // Directory iteration order is unspecified, so the list is sorted to keep the checksum list
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string MakePackage(const PackageSpec& spec, Package* package) {
    Package made;
    made.dir = spec.dir;
    std::error_code error;
    // A removal error is not checked here. create_directories resets `error` on success, so only a
    // failure to create is reported.
    fs::remove_all(spec.dir, error);
    fs::create_directories(spec.dir, error);
    if (error) return "cannot create " + spec.dir + ": " + error.message();
    // The process id in the scratch name keeps concurrent builders from sharing one scratch tree.
    const std::string scratch = "/tmp/sim-package." + std::to_string(getpid());
    fs::remove_all(scratch, error);
    const auto in = [&](const std::string& name) { return spec.dir + "/" + name; };
    // The build runs as a lambda so that every early return still reaches the scratch cleanup
    // below.
    const auto build = [&]() -> std::string {
        for (const auto& image : kImages) {
            if (std::string e = WriteFile(in(image.name), PatternImage(spec.seed + "/" + image.name, image.bytes));
                !e.empty()) {
                return e;
            }
        }
        if (spec.systemArchive) {
            if (std::string e = WriteTree(scratch + "/system", spec.seed + "/system", "lib", spec.systemBytes); !e.empty()) return e;
            if (std::string e = PackTree(scratch + "/system", in("hda1.tgz"), &made.systemTarBytes); !e.empty()) return e;
            // Only the system archive sets extractsize. Without it, extractsize stays 0 and
            // "hda1.tgz" is not made.
            made.extractsize = KbOf(made.systemTarBytes);
        }
        if (std::string e = WriteTree(in("packages"), spec.seed + "/packages", "pkg-", spec.packagesBytes); !e.empty()) return e;
        // Unlike the archive sizes, this comes from the requested bytes, floored at 1: 64 KiB
        // gives 64, and 0 gives 1.
        made.packageextractsize = KbOf(std::max<uint64_t>(spec.packagesBytes, 1));
        uint64_t tarBytes = 0;
        if (std::string e = WriteTree(scratch + "/indexdb", spec.seed + "/indexdb", "index", 32 * 1024); !e.empty()) return e;
        if (std::string e = PackTree(scratch + "/indexdb", in("indexdb.txz"), &tarBytes); !e.empty()) return e;
        made.indexdbextractsize = KbOf(tarBytes);
        if (std::string e = WriteTree(scratch + "/hdpack", spec.seed + "/hdpack", "img", 64 * 1024); !e.empty()) return e;
        if (std::string e = PackTree(scratch + "/hdpack", in("zelmhdpack_img.txz"), &tarBytes); !e.empty()) return e;
        made.zelmhdpackimgextractsize = KbOf(tarBytes);
        if (std::string e = WriteExecutable(in("sas_fw_upgrade_tool"), "#!/bin/sh\n# " + spec.seed + "\nexit 0\n"); !e.empty()) return e;
        if (spec.manutil) {
            if (std::string e = WriteExecutable(in("updater_manutil"), "#!/bin/sh\nexit 0\n"); !e.empty()) return e;
        }
        if (spec.bootloaderScript) {
            if (std::string e = WriteExecutable(in("uboot_do_upd.sh"), "#!/bin/sh\nexit 0\n"); !e.empty()) return e;
        }
        if (spec.noFlashUpdate) {
            if (std::string e = WriteFile(in("noflashupdate"), ""); !e.empty()) return e;
        }
        if (std::string e = PlaceFile(in("texts/enu/strings"), FileSpec::Text("[update]\nfailed=\"The update failed.\"\n"));
            !e.empty()) {
            return e;
        }
        if (!spec.updaterFrom.empty()) {
            const std::string program = ReadWhole(spec.updaterFrom);
            // An empty result is treated as unreadable, so an empty updater program is refused.
            if (program.empty()) return "cannot read " + spec.updaterFrom;
            if (std::string e = WriteExecutable(in("updater"), program); !e.empty()) return e;
        }
        for (const auto& [name, bytes] : spec.extraFiles) {
            if (std::string e = WriteFile(in(name), bytes); !e.empty()) return e;
        }
        if (std::string e = WriteFile(in("VERSION"), VersionText(spec, made)); !e.empty()) return e;
        // The listing is taken before the checksum list is written, so "checksum.zelm" is not in
        // `made.files`.
        made.files = ListFiles(spec.dir);
        std::vector<CksumEntry> entries;
        for (const auto& file : made.files) {
            entries.push_back({file, ""});
            // The boot media name the ramdisk after its partition.
            if (file == "rd.bin") entries.push_back({file, "rd.gz"});
        }
        if (std::string e = WriteCksumList(spec.dir, entries, true); !e.empty()) return e;
        return InstallSystemIfMissing(spec);
    };
    std::string result = build();
    fs::remove_all(scratch, error);
    // `*package` is filled only on success. On failure the caller's Package is left as it was.
    if (result.empty() && package != nullptr) *package = std::move(made);
    return result;
}

}  // namespace sim
