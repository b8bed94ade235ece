// The simulated appliance's raw flash: lays out the NOR chip that the
// preload library sim/devices serves as "/dev/mtd0".."/dev/mtdN", with its
// partition table, device nodes and flash image directory. Runs inside
// sim/sandbox (as root: it makes the device nodes).
//
// Bytes: the chip is one file; each partition is a window of it, back to
// back from offset 0 in the order given. A partition holds its image from
// its start and erased flash (0xFF) after it. The partition named
// "FIS Directory" receives the flash image directory: one 256-byte
// little-endian record per partition in order, then erased flash, whose
// first 0xFF byte ends the directory.
//
// The eight-partition chip (eightPartitions) has no directory: its driver
// lays the flash out itself in eight partitions of whole 16 KiB units,
// formatted over the whole chip, and partitions may be empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr char kFisDirectoryName[] = "FIS Directory";
inline constexpr uint32_t kFisRecordSize = 256;

struct FlashPartition {
    std::string name;                  // at most 15 characters (directory record)
    uint32_t size = 0;                 // bytes, whole erase blocks
    std::string image;                 // written from the partition's start
    std::optional<uint32_t> dataLength; // recorded in the directory; default: the image's size
    uint32_t loadAddress = 0;
    uint32_t entryPoint = 0;
};

struct FlashSpec {
    uint32_t eraseSize = 64 * 1024;
    uint32_t writeSize = 1;
    uint32_t chipSize = 0;  // 0: the partitions' total
    bool locked = false;    // every erase block locked at power-up
    bool eightPartitions = false;  // the eight-partition chip (eraseSize: its unit)
    std::vector<FlashPartition> partitions;  // "/dev/mtd0" first
};

// The appliance's six partitions "RedBoot", "zImage", "rd.gz", "vendor",
// "RedBoot Config" and "FIS Directory", each with a deterministic image
// shorter than its partition.
FlashSpec ApplianceFlash(uint32_t eraseSize = 64 * 1024);

// The eight-partition chip of 967 units of 16 KiB with eight partitions,
// each holding a deterministic image shorter than itself.
FlashSpec EightPartitionFlash();

// `size` deterministic pseudo-random bytes, different for each seed.
std::string PatternImage(const std::string& seed, size_t size);

// One directory record; the image checksum field gets the image's ISO CRC-32.
std::string FisRecord(const std::string& name, uint32_t offset, uint32_t size, uint32_t dataLength,
                      uint32_t loadAddress, uint32_t entryPoint, uint32_t imageChecksum);

// The directory the builder writes for `spec` (records only, no end record).
std::string FisRecords(const FlashSpec& spec);

// Builds the flash, replacing one built before; returns "" or what is wrong.
std::string BuildFlash(const FlashSpec& spec);

// The chip's bytes as stored, read past the driver (for comparing in tests).
std::string ReadChip(uint32_t offset, uint32_t length);

// The bytes of partition `index` where the partition table puts it now.
std::string ReadPartition(int index);

}  // namespace sim
