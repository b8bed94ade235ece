// make_boot_partition: builds the appliance's eMMC boot partition (see
// boot_partition.h) and prints its loop device. Runs inside sim/sandbox.
//
//   make_boot_partition [--size N] [--mount DIR] [--no-list] FILE[=NAME]...
//
// Each FILE is copied onto the partition as NAME (default: its own name),
// e.g. "rd.bin=rd.gz". Sizes are decimal, optionally followed by K or M.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "sim/appliance/boot_partition.h"
#include "sim/appliance/files.h"
#include "sim/appliance/size_arg.h"
#include "sim/appliance/tools.h"

namespace {

constexpr char kProgram[] = "make_boot_partition";

[[noreturn]] void Fail(const std::string& message) { sim::FailCommand(kProgram, message); }
uint64_t ParseSize(const std::string& text) { return sim::SizeArgumentOrFail(kProgram, text); }

}  // namespace

int main(int argc, char** argv) {
    sim::BootPartitionSpec spec;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-list") {
            spec.withList = false;
        } else if ((arg == "--size" || arg == "--mount") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--size") spec.sizeBytes = ParseSize(value);
            else spec.mountPoint = value;
        } else if (arg.starts_with("-")) {
            Fail("usage: make_boot_partition [--size N] [--mount DIR] [--no-list] FILE[=NAME]...");
        } else {
            const size_t equals = arg.find('=');
            const std::string path(arg.substr(0, equals));
            const std::string name = equals != std::string_view::npos ? std::string(arg.substr(equals + 1))
                                                                      : std::filesystem::path(path).filename().string();
            if (!std::filesystem::is_regular_file(path)) Fail("cannot read [" + path + "]");
            spec.files.push_back({name, sim::ReadWhole(path)});
        }
    }
    if (std::string error = sim::InstallTools(); !error.empty()) Fail(error);
    sim::Disk disk;
    if (std::string error = sim::BuildBootPartition(spec, &disk); !error.empty()) Fail(error);
    std::printf("%s\n", disk.loopDevice.c_str());
    return 0;
}
