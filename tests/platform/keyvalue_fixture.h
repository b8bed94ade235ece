// Shared by the key=value file tests: a fresh scratch folder per test, byte
// exact file access, and running a body in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/in_child.h"
#include "support/sim.h"

namespace zelm::test {

// Every case starts from an empty /tmp/kv (cases may share one sandbox).
class KeyValueTest : public ::testing::Test {
protected:
    static constexpr char kDir[] = "/tmp/kv";

    void SetUp() override {
        std::filesystem::remove_all(kDir);
        std::filesystem::create_directories(kDir);
        KWORCErrSet(ERR_NONE, nullptr, 0);
    }

    static std::string PathOf(const std::string& name) { return std::string(kDir) + "/" + name; }

    // The names in /tmp/kv, sorted: shows stray temporary files.
    static std::vector<std::string> DirNames() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// `head`, then comment lines past the first read of a stream, then `tail`:
// with a read rule on its second call, the head is read and the tail is not.
inline std::string PaddedBetween(const std::string& head, const std::string& tail) {
    std::string text = head;
    while (text.size() < 2 * BUFSIZ) text += "# padding between the first read and the last\n";
    return text + tail;
}

inline struct stat StatOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace zelm::test
