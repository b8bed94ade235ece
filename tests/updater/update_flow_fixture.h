// A whole simulated appliance with a sample package in "/volume1/mev@lo"
// and the real updater copied into it, for the update flow's end-to-end
// tests: run the program as the appliance would, then read what it left.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/appliance/appliance.h"
#include "sim/appliance/files.h"
#include "sim/appliance/flash.h"
#include "sim/appliance/package.h"
#include "sim/devices/control.h"
#include "sim/devices/traces_control.h"
#include "support/read_only_mount.h"
#include "support/sim.h"
#include "updater/progress.h"

namespace zelm::test {

inline constexpr char kPackageDir[] = "/volume1/mev@lo";
inline constexpr char kUpdaterInPackage[] = "/volume1/mev@lo/updater";

struct ExitedRun {
    int status = -1;  // exit status, or 128 + signal
};

// Runs the updater as argv0 (the path or name it was started by) from `cwd`.
inline int RunUpdaterAs(const std::string& argv0, const std::vector<std::string>& args, const std::string& cwd = "/",
                        const std::string& program = kUpdaterInPackage) {
    std::vector<const char*> argv = {argv0.c_str()};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunUpdater(const std::vector<std::string>& args = {}) {
    return RunUpdaterAs(kUpdaterInPackage, args);
}

// Every regular file below dir: relative name -> bytes.
inline std::map<std::string, std::string> TreeOf(const std::string& dir) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return tree;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec)) {
        const auto rel = std::filesystem::relative(it->path(), dir).string();
        if (it->is_regular_file()) tree[rel] = ReadTextFile(it->path());
        else if (it->is_directory()) tree[rel + "/"] = "";
    }
    return tree;
}

// What a run may change, to compare a failed run with the appliance before it.
struct ApplianceState {
    std::vector<std::string> flash;                    // each partition's bytes
    std::string directory;                             // the flash image directory (mtd5)
    std::map<std::string, std::string> emmc;           // the boot partition's files
    std::map<std::string, std::string> recoveryCopy;   // "/.zelm/patch" of the system partition
    std::map<std::string, std::string> volume;         // "/volume1", the package included
    std::string mounts;                                // what is mounted below /tmp and /tmpRoot
    bool operator==(const ApplianceState&) const = default;
};

// Checksum lists carry a sample at a random offset: only checksum, size
// and name say what they list.
inline std::string ListedFiles(const std::string& list) {
    std::istringstream in(list);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string a, b, c;
        fields >> a >> b >> c;
        lines.push_back(a + " " + (a.starts_with("#") ? "" : b + " " + c) + "\n");
    }
    // Lines gathered by walking a directory come in the file system's order.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
}

inline void NormalizeLists(std::map<std::string, std::string>& tree) {
    for (auto& [name, bytes] : tree) {
        if (name == "checksum.zelm" || name.ends_with("/checksum.zelm")) bytes = ListedFiles(bytes);
    }
}

// Where two states differ, for a failure message.
inline std::string Differences(const ApplianceState& a, const ApplianceState& b) {
    std::string out;
    for (size_t i = 0; i < a.flash.size() && i < b.flash.size(); ++i) {
        if (a.flash[i] != b.flash[i]) out += "flash mtd" + std::to_string(i) + "; ";
    }
    const auto trees = [&](const char* what, const auto& x, const auto& y) {
        for (const auto& [name, bytes] : x) {
            auto it = y.find(name);
            if (it == y.end()) out += std::string(what) + " " + name + " only before; ";
            else if (it->second != bytes) out += std::string(what) + " " + name + " differs; ";
        }
        for (const auto& [name, bytes] : y) {
            if (!x.contains(name)) out += std::string(what) + " " + name + " only after; ";
        }
    };
    trees("eMMC", a.emmc, b.emmc);
    trees("recovery", a.recoveryCopy, b.recoveryCopy);
    trees("volume", a.volume, b.volume);
    if (a.mounts != b.mounts) out += "mounts: " + b.mounts;
    return out;
}

inline std::string AppMounts() {
    std::string found;
    for (const std::string& line : [] {
             std::vector<std::string> lines;
             std::istringstream in(ReadTextFile("/proc/mounts"));
             for (std::string l; std::getline(in, l);) lines.push_back(l);
             return lines;
         }()) {
        if (line.find(" /tmp/bootmnt ") != std::string::npos || line.find(" /tmpRoot ") != std::string::npos) {
            found += line + "\n";
        }
    }
    return found;
}

inline ApplianceState ReadApplianceState(const sim::Appliance& appliance, bool emmc) {
    ApplianceState state;
    for (int i = 0; i < 6; ++i) state.flash.push_back(sim::ReadPartition(i));
    if (emmc) {
        ReadOnlyMount boot(appliance.boot.node, "/tmp/state-boot", "ext2");
        state.emmc = TreeOf("/tmp/state-boot");
    }
    {
        ReadOnlyMount root(appliance.systemNode, "/tmp/state-root", "ext4");
        state.recoveryCopy = TreeOf("/tmp/state-root/.zelm/patch");
    }
    state.volume = TreeOf("/volume1");
    state.volume.erase("lost+found/");
    NormalizeLists(state.emmc);
    NormalizeLists(state.recoveryCopy);
    NormalizeLists(state.volume);
    state.mounts = AppMounts();
    return state;
}

}  // namespace zelm::test
