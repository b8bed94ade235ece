// make_package: builds a sample update package (see package.h) and prints
// its directory. Runs inside sim/sandbox with the stand-in programs installed.
//
//   make_package [--dir DIR] [--seed SEED] [--system-size N] [--packages-size N]
//                [--build N] [--unique TEXT] [--manutil] [--bootloader-script]
//                [--no-flash-update] [--no-system-archive] [--updater PROGRAM]
//
// Sizes are decimal, optionally followed by K or M.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/appliance/package.h"
#include "sim/appliance/size_arg.h"

namespace {

constexpr char kProgram[] = "make_package";

[[noreturn]] void Fail(const std::string& message) { sim::FailCommand(kProgram, message); }
uint64_t ParseSize(const std::string& text) { return sim::SizeArgumentOrFail(kProgram, text); }

}  // namespace

int main(int argc, char** argv) {
    sim::PackageSpec spec;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--manutil") spec.manutil = true;
        else if (arg == "--bootloader-script") spec.bootloaderScript = true;
        else if (arg == "--no-flash-update") spec.noFlashUpdate = true;
        else if (arg == "--no-system-archive") spec.systemArchive = false;
        else if (i + 1 >= argc) Fail("option [" + std::string(arg) + "] needs a value");
        else if (arg == "--dir") spec.dir = argv[++i];
        else if (arg == "--seed") spec.seed = argv[++i];
        else if (arg == "--system-size") spec.systemBytes = ParseSize(argv[++i]);
        else if (arg == "--packages-size") spec.packagesBytes = ParseSize(argv[++i]);
        else if (arg == "--build") spec.build = static_cast<int>(ParseSize(argv[++i]));
        else if (arg == "--unique") spec.unique = argv[++i];
        else if (arg == "--updater") spec.updaterFrom = argv[++i];
        else Fail("unknown option [" + std::string(arg) + "]");
    }
    sim::Package package;
    if (std::string error = sim::MakePackage(spec, &package); !error.empty()) Fail(error);
    std::printf("%s\n", package.dir.c_str());
    return 0;
}
