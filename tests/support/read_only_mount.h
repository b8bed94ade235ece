// A block node of the simulated appliance mounted read-only for a look at
// what a run left on it, unmounted again when the look ends.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace zelm::test {

class ReadOnlyMount {
public:
    ReadOnlyMount(const std::string& node, const std::string& dir, const char* type) : dir_(dir) {
        std::filesystem::create_directories(dir);
        ok_ = mount(node.c_str(), dir.c_str(), type, MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount() {
        if (ok_) umount(dir_.c_str());
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool ok() const { return ok_; }

private:
    std::string dir_;
    bool ok_ = false;
};

}  // namespace zelm::test
