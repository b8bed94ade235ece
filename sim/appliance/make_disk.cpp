// make_disk: builds one of the simulated appliance's disks (see disk.h) and
// prints its loop device. Runs inside sim/sandbox.
//
//   make_disk --node NODE [--size N] [--fs blank|ext2|ext4|fat] [--mkfs-option OPT]...
//             [--populate DIR] [--mount DIR] [--ro] [--image FILE]
//
// Sizes are decimal, optionally followed by K or M.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/appliance/disk.h"
#include "sim/appliance/size_arg.h"

namespace {

constexpr char kProgram[] = "make_disk";

[[noreturn]] void Fail(const std::string& message) { sim::FailCommand(kProgram, message); }
uint64_t ParseSize(const std::string& text) { return sim::SizeArgumentOrFail(kProgram, text); }

sim::DiskFs ParseFs(std::string_view name) {
    if (name == "blank") return sim::DiskFs::kBlank;
    if (name == "ext2") return sim::DiskFs::kExt2;
    if (name == "ext4") return sim::DiskFs::kExt4;
    if (name == "fat") return sim::DiskFs::kFat;
    Fail("unknown file system [" + std::string(name) + "]");
}

}  // namespace

int main(int argc, char** argv) {
    sim::DiskSpec spec;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--ro") {
            spec.readOnly = true;
            continue;
        }
        if (i + 1 >= argc) Fail("usage: make_disk --node NODE [--size N] [--fs blank|ext2|ext4|fat] "
                                "[--mkfs-option OPT]... [--populate DIR] [--mount DIR] [--ro] [--image FILE]");
        const std::string value = argv[++i];
        if (arg == "--node") spec.node = value;
        else if (arg == "--size") spec.sizeBytes = ParseSize(value);
        else if (arg == "--fs") spec.fs = ParseFs(value);
        else if (arg == "--mkfs-option") spec.mkfsOptions.push_back(value);
        else if (arg == "--populate") spec.populateFrom = value;
        else if (arg == "--mount") spec.mountPoint = value;
        else if (arg == "--image") spec.image = value;
        else Fail("unknown option [" + std::string(arg) + "]");
    }
    sim::Disk disk;
    if (std::string error = sim::BuildDisk(spec, &disk); !error.empty()) Fail(error);
    std::printf("%s\n", disk.loopDevice.c_str());
    return 0;
}
