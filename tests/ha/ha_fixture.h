// A machine of a high-availability pair for the library's tests: its host
// name, the pair's configuration, and directories whose rewrites must fail.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ha/conf.h"
#include "ha/status.h"
#include "ha/util.h"
#include "platform/mount_helpers.h"
#include "support/sim.h"

namespace zelm::test {

inline constexpr char kHaConfDir[] = "/usr/zelm/etc/packages/Pairvane";
inline constexpr char kHostLockDir[] = "/run/zelmsdk/lock";

// What the cluster package leaves on a pair of nodeA (host0) and nodeB (host1).
inline constexpr char kPairConf[] =
    "host0=\"nodeA\"\n"
    "host1=\"nodeB\"\n"
    "ip0=\"10.0.0.1\"\n"
    "ip1=\"10.0.0.2\"\n"
    "drbd_ip0=\"169.254.1.1\"\n"
    "drbd_ip1=\"169.254.1.2\"\n"
    "mac0_1=\"00:11:22:33:44:01\"\n"
    "mac1_1=\"00:11:22:33:44:11\"\n"
    "corosync_key=\"secret\"\n"
    "ha_hostname=\"pair\"\n"
    "ha_sn=\"SN0001\"\n";

// The name this machine has, as the host-name file records it: with its line feed.
inline void SetMachine(const std::string& name) {
    ASSERT_EQ(sethostname(name.data(), name.size()), 0);
    WriteTextFile(kHAHostnameOriginal, name + "\n");
}

// The names in a directory.
inline std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Makes `dir` a small tmpfs holding `files` {name, content}, then fills it
// (kFull) or makes it read-only (kReadOnly), so that no rewrite can finish.
enum class Stuck { kFull, kReadOnly };
inline void MountStuckDir(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files,
                          Stuck how) {
    UnmountBelow(dir);
    MountMemoryFs("stuck", dir, "size=64k");
    for (const auto& [name, content] : files) WriteTextFile(dir + "/" + name, content);
    if (how == Stuck::kReadOnly) {
        ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        return;
    }
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
}

// A child that lives until the object goes, standing in for a daemon.
class Daemon {
public:
    Daemon() : pid_(fork()) {
        if (pid_ == 0) {
            pause();
            _exit(0);
        }
    }
    ~Daemon() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

inline pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Both cluster daemons alive, standing in children named by the pid files.
class ClusterStack {
public:
    ClusterStack() {
        WriteTextFile(kHACorosyncPidFile, std::to_string(corosync_.pid()) + "\n");
        WriteTextFile(kHAPacemakerPidFile, std::to_string(pacemaker_.pid()) + "\n");
    }
    // Leaves pacemaker's pid file naming a process that is gone.
    void StopPacemaker() { WriteTextFile(kHAPacemakerPidFile, std::to_string(DeadPid()) + "\n"); }

private:
    Daemon corosync_;
    Daemon pacemaker_;
};

class HaPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnmountBelow(kHaConfDir);
        for (const char* path : {kHAConfPath, kHAConfCachePath, kHAConfDefaultPath, kHAHostnameOriginal,
                                 kHAHostnameOriginalKept}) {
            std::filesystem::remove_all(path);
        }
        std::filesystem::create_directories(kHostLockDir);
        SetMachine("nodeA");
        WriteTextFile(kHAConfPath, kPairConf);
    }

    // HAConfGet's answer, or "<-1>".
    static std::string Get(int type, int index = 0, int len = kHAConfValueSize) {
        std::string out(static_cast<size_t>(len), 'x');
        if (HAConfGet(type, index, out.data(), len) != 0) return "<-1>";
        return out.c_str();
    }
};

}  // namespace zelm::test
