// make_appliance: builds a whole simulated appliance (see appliance.h) inside
// sim/sandbox and prints its block nodes.
//
//   make_appliance [--no-emmc] [--no-raid] [--network-install] [--usbtrove] [--dual-head]
//                  [--build N] [--major N] [--minor N] [--unique TEXT]
//                  [--system-size N] [--volume-size N] [--boot-size N]
//
// Sizes are decimal, optionally followed by K, M or G.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/appliance/appliance.h"
#include "sim/appliance/size_arg.h"

namespace {

constexpr char kProgram[] = "make_appliance";

[[noreturn]] void Fail(const std::string& message) { sim::FailCommand(kProgram, message); }
uint64_t ParseSize(const std::string& text) { return sim::SizeArgumentOrFail(kProgram, text); }

// Options without a value; false when `arg` is none of them.
bool ApplySwitch(std::string_view arg, sim::ApplianceSpec* spec) {
    if (arg == "--no-emmc") spec->emmcBoot = false;
    else if (arg == "--no-raid") spec->raid = false;
    else if (arg == "--network-install") spec->networkInstall = true;
    else if (arg == "--usbtrove") spec->usbtrove = true;
    else if (arg == "--dual-head") spec->dualHead = true;
    else return false;
    return true;
}

// Options with a value; false when `arg` is none of them.
bool ApplyValue(std::string_view arg, const std::string& value, sim::ApplianceSpec* spec) {
    if (arg == "--build") spec->buildNumber = value;
    else if (arg == "--major") spec->majorVersion = value;
    else if (arg == "--minor") spec->minorVersion = value;
    else if (arg == "--unique") spec->unique = value;
    else if (arg == "--system-size") spec->systemBytes = ParseSize(value);
    else if (arg == "--volume-size") spec->volumeBytes = ParseSize(value);
    else if (arg == "--boot-size") spec->bootBytes = ParseSize(value);
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    sim::ApplianceSpec spec;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (ApplySwitch(arg, &spec)) continue;
        if (i + 1 < argc && ApplyValue(arg, argv[i + 1], &spec)) {
            ++i;
            continue;
        }
        Fail("usage: see the comment at the top of make_appliance.cpp");
    }
    sim::Appliance appliance;
    if (std::string error = sim::MakeAppliance(spec, &appliance); !error.empty()) Fail(error);
    std::printf("boot %s\nsystem %s\nvolume %s %s\n", spec.emmcBoot ? appliance.boot.node.c_str() : "-",
                appliance.systemNode.c_str(), sim::kVolumePath, appliance.volumeNode.c_str());
    return 0;
}
