// Real mounts for the file-system and boot-device tests, made inside the
// test's sandbox, and the kernel's own view of them to compare against.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelm::test {

// Mounts a tmpfs (or another memory file system) named `source` at `target`,
// creating the directory.
inline void MountMemoryFs(const std::string& source, const std::string& target, const std::string& options = "",
                          unsigned long flags = 0, const char* type = "tmpfs") {
    std::filesystem::create_directories(target);
    ASSERT_EQ(mount(source.c_str(), target.c_str(), type, flags, options.empty() ? nullptr : options.c_str()), 0)
        << target << ": " << std::strerror(errno);
}

// Unmounts everything at or below `dir`, innermost and latest first.
inline void UnmountBelow(const std::string& dir) {
    for (;;) {
        std::ifstream table("/proc/self/mounts");
        std::string line, last;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string source, target;
            fields >> source >> target;
            if (target == dir || target.starts_with(dir + "/")) last = target;
        }
        if (last.empty()) return;
        // The table escapes blanks as \040.
        for (size_t at; (at = last.find("\\040")) != std::string::npos;) last.replace(at, 4, " ");
        if (umount2(last.c_str(), MNT_DETACH) != 0) return;
    }
}

struct MountInfo {
    std::string source;   // the mount source as the kernel reports it
    std::string options;  // per-mount options
};

// What /proc/self/mountinfo says about the topmost mount at `target` (first
// match from the end), or an empty record.
inline MountInfo MountInfoOf(const std::string& target) {
    std::ifstream in("/proc/self/mountinfo");
    MountInfo found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, options;
        fields >> id >> parent >> numbers >> root >> point >> options;
        for (size_t at; (at = point.find("\\040")) != std::string::npos;) point.replace(at, 4, " ");
        if (point != target) continue;
        std::string word;
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        found = {source, options};
    }
    return found;
}

inline struct statfs StatFsOf(const std::string& path) {
    struct statfs st {};
    EXPECT_EQ(statfs(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace zelm::test
