// make_flash: lays out the simulated appliance's raw flash (see flash.h).
//
//   make_flash [--eight-partitions] [--erase-size N] [--chip-size N] [--write-size N]
//              [--locked] [--rename NAME=NEW]... [--size NAME=N]... [--units NAME=N]...
//              [--image NAME=FILE]... [--data-length NAME=N]...
//
// Starts from the appliance's six partitions ("RedBoot", "zImage", "rd.gz",
// "vendor", "RedBoot Config", "FIS Directory") with their default sizes and
// pattern images, or with --eight-partitions from the eight-partition chip
// of 967 units of 16 KiB (the same six names, then "sysconf" and "spare").
// --units gives a size in erase blocks (units); options apply in order, so
// a --rename comes before the options that use the new name. --image NAME= (no file) leaves the partition erased;
// an --image for "FIS Directory" replaces the generated directory. Numbers
// are decimal or 0x hexadecimal, optionally followed by K or M.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/appliance/flash.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "make_flash: %s\n", message.c_str());
    std::exit(1);
}

uint32_t ParseSize(std::string_view text) {
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || s[0] == '-' || errno != 0 || end == s.c_str()) Fail("bad number [" + s + "]");
    if (*end == 'K' || *end == 'k') v *= 1024, ++end;
    else if (*end == 'M' || *end == 'm') v *= 1024 * 1024, ++end;
    if (*end != '\0' || v > UINT32_MAX) Fail("bad number [" + s + "]");
    return static_cast<uint32_t>(v);
}

sim::FlashPartition& Partition(sim::FlashSpec& spec, std::string_view name) {
    for (auto& p : spec.partitions) {
        if (p.name == name) return p;
    }
    Fail("no partition [" + std::string(name) + "]");
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t eraseSize = 64 * 1024;
    bool eightPartitions = false;
    // The chip kind and the erase size decide the default partitions, so they go first.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--eight-partitions") eightPartitions = true;
        if (std::string_view(argv[i]) == "--erase-size" && i + 1 < argc) eraseSize = ParseSize(argv[i + 1]);
    }
    sim::FlashSpec spec = eightPartitions ? sim::EightPartitionFlash() : sim::ApplianceFlash(eraseSize);

    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--locked") {
            spec.locked = true;
            continue;
        }
        if (option == "--eight-partitions") continue;
        if (i + 1 >= argc) Fail("usage: see the comment at the top of make_flash.cpp");
        const std::string_view value = argv[++i];
        const size_t eq = value.find('=');
        const std::string_view name = value.substr(0, eq);
        const std::string_view arg = eq == std::string_view::npos ? std::string_view() : value.substr(eq + 1);
        if (option == "--erase-size") {
            spec.eraseSize = eraseSize;  // the defaults followed it; the eight-partition chip refuses it
        } else if (option == "--chip-size") {
            spec.chipSize = ParseSize(value);
        } else if (option == "--write-size") {
            spec.writeSize = ParseSize(value);
        } else if (option == "--size" && eq != std::string_view::npos) {
            Partition(spec, name).size = ParseSize(arg);
        } else if (option == "--units" && eq != std::string_view::npos) {
            const uint64_t bytes = static_cast<uint64_t>(ParseSize(arg)) * spec.eraseSize;
            if (bytes > UINT32_MAX) Fail("bad number of units [" + std::string(arg) + "]");
            Partition(spec, name).size = static_cast<uint32_t>(bytes);
        } else if (option == "--rename" && eq != std::string_view::npos) {
            Partition(spec, name).name = std::string(arg);
        } else if (option == "--image" && eq != std::string_view::npos) {
            Partition(spec, name).image = arg.empty() ? std::string() : ReadFile(std::string(arg));
        } else if (option == "--data-length" && eq != std::string_view::npos) {
            Partition(spec, name).dataLength = ParseSize(arg);
        } else {
            Fail("unknown option " + std::string(option));
        }
    }
    if (std::string error = sim::BuildFlash(spec); !error.empty()) Fail(error);
    return 0;
}
