/*
 * Lays out the simulated NOR chip as one file of partition windows placed back to back, with its
 * lock bytes, partition table text and device nodes, and reads bytes back from it. The two spec
 * builders fill images with PatternImage; BuildFlash checks a spec with Validate and fills the
 * directory partition from FisRecords. ReadPartition finds a partition through the layout text
 * BuildFlash wrote, so it sees the most recent build.
 */
#include "sim/appliance/flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/appliance/files.h"
#include "sim/devices/mtd_store.h"
#include "sim/tools/crc.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

struct DefaultPartition {
    const char* name;
    uint32_t size;
    uint32_t imageSize;
    uint32_t loadAddress;
};

// Sizes are rounded up to whole erase blocks of the chosen erase size.
constexpr DefaultPartition kAppliancePartitions[] = {
    {"RedBoot", 256 * 1024, 160 * 1024, 0},
    {"zImage", 2 * 1024 * 1024, 1536 * 1024, 0x00008000},
    {"rd.gz", 4 * 1024 * 1024, 3 * 1024 * 1024, 0x00800000},
    {"vendor", 64 * 1024, 4 * 1024, 0},
    {"RedBoot Config", 64 * 1024, 4 * 1024, 0},
    {kFisDirectoryName, 64 * 1024, 0, 0},
};

struct DefaultUnitPartition {
    const char* name;
    uint32_t units;
    uint32_t imageSize;
};

// Sizes here are counts of erase units, multiplied by SIM_UNIT_SIZE in EightPartitionFlash; the
// "FIS Directory" entry gets no image.
constexpr DefaultUnitPartition kEightPartitions[] = {
    {"RedBoot", 16, 150 * 1024},     {"zImage", 192, 2800 * 1024}, {"rd.gz", 384, 5 * 1024 * 1024},
    {"vendor", 4, 4 * 1024},         {"RedBoot Config", 4, 4 * 1024}, {"FIS Directory", 4, 0},
    {"sysconf", 64, 512 * 1024},     {"spare", 128, 1024 * 1024},
};

void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t IsoCrc(const std::string& data) {
    IsoCrc32 crc;
    crc.Update(data.data(), data.size());
    return crc.Value();
}

std::string ValidateEightPartitions(const FlashSpec& spec) {
    if (spec.eraseSize != SIM_UNIT_SIZE) return "the eight-partition chip has units of 16 KiB";
    if (spec.partitions.size() != SIM_UNIT_PARTITIONS) return "the eight-partition chip has eight partitions";
    return "";
}

std::string Validate(const FlashSpec& spec) {
    if (spec.eightPartitions) {
        if (std::string error = ValidateEightPartitions(spec); !error.empty()) return error;
    }
    // A power of two has a single bit set: 65536 & 65535 is 0, while 49152 & 49151 is not.
    if (spec.eraseSize == 0 || (spec.eraseSize & (spec.eraseSize - 1)) != 0) return "erase size must be a power of two";
    if (spec.writeSize == 0) return "write size must not be 0";
    if (spec.partitions.empty() || spec.partitions.size() > SIM_MTD_MAX_PARTITIONS) return "1 to 16 partitions";
    uint64_t total = 0;
    for (const auto& p : spec.partitions) {
        // Names must leave room for the terminating zero of the record's name field, and may not
        // contain a double quote.
        if (p.name.empty() || p.name.size() >= SIM_FIS_NAME_SIZE || p.name.find('"') != std::string::npos) {
            return "bad partition name [" + p.name + "]";
        }
        // Only the eight-partition chip may have empty partitions; every size must be a multiple
        // of the erase size.
        if ((p.size == 0 && !spec.eightPartitions) || p.size % spec.eraseSize != 0) {
            return p.name + ": size is not whole erase blocks";
        }
        if (p.image.size() > p.size) return p.name + ": image larger than the partition";
        total += p.size;
    }
    // The total must fit the 32-bit offsets of the table and records; a set chipSize may exceed
    // it, and the rest is padded as erased flash.
    if (total > UINT32_MAX || (spec.chipSize != 0 && spec.chipSize < total)) return "partitions do not fit the chip";
    if (spec.chipSize % spec.eraseSize != 0) return "chip size is not whole erase blocks";
    return "";
}

std::string MakeNode(const std::string& path, unsigned minor) {
    // Unlinked first so a node from an earlier build is replaced instead of making mknod fail.
    unlink(path.c_str());
    if (mknod(path.c_str(), S_IFCHR | 0600, makedev(SIM_MTD_MAJOR, minor)) != 0) {
        return "cannot make " + path + ": " + std::strerror(errno);
    }
    return "";
}

}  // namespace

std::string PatternImage(const std::string& seed, size_t size) {
    // The seed's bytes are folded into the state, then each output byte is bits 24 to 31 of the
    // state after three shift-and-xor steps; a shorter size gives a prefix of a longer one.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (unsigned char c : seed) state = (state ^ c) * 0x100000001B3ull;
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

FlashSpec EightPartitionFlash() {
    FlashSpec spec;
    spec.eraseSize = SIM_UNIT_SIZE;
    spec.chipSize = SIM_UNIT_COUNT * SIM_UNIT_SIZE;
    spec.eightPartitions = true;
    for (const auto& d : kEightPartitions) {
        FlashPartition p;
        p.name = d.name;
        p.size = d.units * SIM_UNIT_SIZE;
        p.image = PatternImage(d.name, d.imageSize);
        spec.partitions.push_back(std::move(p));
    }
    return spec;
}

FlashSpec ApplianceFlash(uint32_t eraseSize) {
    FlashSpec spec;
    spec.eraseSize = eraseSize;
    for (const auto& d : kAppliancePartitions) {
        FlashPartition p;
        p.name = d.name;
        // Rounds up to whole erase blocks: with 128 KiB blocks "vendor" grows from 64 KiB to 128
        // KiB; an erase size of 0 keeps the table sizes and fails Validate later.
        p.size = eraseSize == 0 ? d.size : (d.size + eraseSize - 1) / eraseSize * eraseSize;
        p.image = PatternImage(d.name, d.imageSize);
        p.loadAddress = d.loadAddress;
        p.entryPoint = d.loadAddress;
        spec.partitions.push_back(std::move(p));
    }
    return spec;
}

std::string FisRecord(const std::string& name, uint32_t offset, uint32_t size, uint32_t dataLength,
                      uint32_t loadAddress, uint32_t entryPoint, uint32_t imageChecksum) {
    std::string record(kFisRecordSize, '\0');
    // The record starts zeroed and at most SIM_FIS_NAME_SIZE - 1 name bytes are copied in place,
    // so the name stays zero-terminated and the record keeps its size.
    record.replace(0, std::min<size_t>(name.size(), SIM_FIS_NAME_SIZE - 1), name, 0, SIM_FIS_NAME_SIZE - 1);
    PutLe32(record, SIM_FIS_OFFSET_AT, offset);
    PutLe32(record, SIM_FIS_LOAD_AT, loadAddress);
    PutLe32(record, SIM_FIS_SIZE_AT, size);
    PutLe32(record, SIM_FIS_ENTRY_AT, entryPoint);
    PutLe32(record, SIM_FIS_DATALEN_AT, dataLength);
    PutLe32(record, SIM_FIS_FILE_CKSUM_AT, imageChecksum);
    return record;
}

std::string FisRecords(const FlashSpec& spec) {
    std::string records;
    uint32_t offset = 0;
    for (const auto& p : spec.partitions) {
        // Offsets add up in the order given, matching the back-to-back windows of BuildFlash; the
        // checksum covers the whole image even when dataLength is set.
        const uint32_t dataLength = p.dataLength.value_or(static_cast<uint32_t>(p.image.size()));
        records += FisRecord(p.name, offset, p.size, dataLength, p.loadAddress, p.entryPoint, IsoCrc(p.image));
        offset += p.size;
    }
    return records;
}

std::string BuildFlash(const FlashSpec& spec) {
    // A marker file of the sandbox is required before any file or node is touched.
    if (access("/run/sim/sandbox", F_OK) != 0) return "the flash is only built inside sim/sandbox";
    if (std::string error = Validate(spec); !error.empty()) return error;

    sim_mtd_layout layout{};
    layout.erase_size = spec.eraseSize;
    layout.write_size = spec.writeSize;
    std::string chip;
    for (const auto& p : spec.partitions) {
        sim_mtd_partition& part = layout.parts[layout.count++];
        part.offset = static_cast<uint32_t>(chip.size());
        part.size = p.size;
        std::snprintf(part.name, sizeof(part.name), "%s", p.name.c_str());
        std::string window = p.image;
        // The directory is generated only when its partition has no image of its own; a given
        // image is written as it stands.
        if (p.name == kFisDirectoryName && p.image.empty() && !spec.eightPartitions) window = FisRecords(spec);
        if (window.size() > p.size) return "the directory does not fit its partition";
        // Padding with 0xFF leaves the rest of the window erased; a window longer than the
        // partition was rejected just above.
        window.resize(p.size, '\xFF');
        chip += window;
    }
    layout.chip_size = spec.chipSize != 0 ? spec.chipSize : static_cast<uint32_t>(chip.size());
    if (spec.eightPartitions) {
        layout.unit_chip = 1;
        layout.formatted_units = layout.chip_size / layout.erase_size;
    }
    chip.resize(layout.chip_size, '\xFF');
    char text[SIM_MTD_LAYOUT_MAX];
    const size_t textLength = sim_mtd_format_layout(&layout, text, sizeof(text));
    if (textLength == 0) return "partition table too long";

    std::error_code ec;
    fs::create_directories(SIM_MTD_NODE_DIR, ec);
    if (ec) return "cannot make " SIM_MTD_NODE_DIR ": " + ec.message();
    // Unlinked first: descriptors still open on an earlier chip keep that one.
    unlink(SIM_MTD_CHIP);
    if (std::string error = WriteFile(SIM_MTD_CHIP, chip); !error.empty()) return error;
    // One byte per erase block, 1 for locked and 0 for unlocked.
    const std::string locks(layout.chip_size / layout.erase_size, spec.locked ? '\1' : '\0');
    if (std::string error = WriteFile(SIM_MTD_LOCKS, locks); !error.empty()) return error;
    // Every possible index is cleared, so a table with fewer partitions than an earlier build
    // leaves no stale link or node behind.
    for (int i = 0; i < SIM_MTD_MAX_PARTITIONS; ++i) {
        const std::string link = SIM_MTD_NODE_PREFIX + std::to_string(i);
        const std::string node = "/dev/mtd" + std::to_string(i);
        unlink(link.c_str());
        unlink(node.c_str());
        unlink((node + "ro").c_str());
        if (i >= layout.count) continue;
        if (::link(SIM_MTD_CHIP, link.c_str()) != 0) return "cannot link " + link + ": " + std::strerror(errno);
        // Each index gets two character nodes: mtdN with minor 2N and mtdNro with minor 2N + 1, so
        // mtd3 takes 6 and 7.
        if (std::string error = MakeNode(node, 2 * i); !error.empty()) return error;
        if (std::string error = MakeNode(node + "ro", 2 * i + 1); !error.empty()) return error;
    }
    // The partition table is written last, after the chip, the lock bytes and every node are in
    // place.
    return WriteFile(SIM_MTD_LAYOUT, std::string(text, textLength));
}

std::string ReadChip(uint32_t offset, uint32_t length) {
    std::string chip = ReadWhole(SIM_MTD_CHIP);
    if (offset >= chip.size()) return "";
    return chip.substr(offset, length);
}

std::string ReadPartition(int index) {
    sim_mtd_layout layout{};
    const std::string text = ReadWhole(SIM_MTD_LAYOUT);
    // An unreadable or unparsable layout, or an index outside its count, gives "".
    if (sim_mtd_parse_layout(text.c_str(), &layout) != 0 || index < 0 || index >= layout.count) return "";
    return ReadChip(layout.parts[index].offset, layout.parts[index].size);
}

}  // namespace sim
