// What the tests of the eight-partition flash share: a small layout on the
// simulated eight-partition chip, the eight rows that describe it, an
// update directory, and snapshots of the whole chip with its layout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/appliance/flash.h"
#include "sim/devices/control.h"
#include "sim/devices/mtd_store.h"
#include "support/flash.h"
#include "support/sim.h"
#include "updater/flash.h"
#include "updater/progress.h"
#include "updater/settings.h"

namespace msys_test {

inline constexpr uint32_t kUnit = kMSysUnitSize;
inline constexpr char kUpdateDir[] = "/tmp/upd";

enum Partition { kRedBoot, kZImage, kRdGz, kVendor, kConfig, kDirectory, kSysconf, kSpare };

// The six rows of the appliance's flash (the boot loader, two that may
// lend blocks, three fixed partitions), then two more that may lend.
inline constexpr std::array<UPDT_PATCH_INFO, kMSysPartitionCount> kRows = [] {
    std::array<UPDT_PATCH_INFO, kMSysPartitionCount> rows{};
    std::copy(std::begin(UPDT_MTD_PATCH_TABLE), std::end(UPDT_MTD_PATCH_TABLE), rows.begin());
    rows[6] = {"sysconf", "sysconf.img", 0, 0, 0, 0, 0, 0, 1};
    rows[7] = {"spare", "spare.img", 0, 0, 0, 0, 0, 0, 1};
    return rows;
}();

// `size` bytes of a pattern whose last byte is data (not 0xFF), so the
// driver reports exactly `size` as the data length.
inline std::string Image(const std::string& seed, size_t size) {
    std::string bytes = sim::PatternImage(seed, size);
    if (!bytes.empty()) bytes.back() = 'x';
    return bytes;
}

// Units and old data bytes of each partition.
struct Layout {
    std::array<uint32_t, kMSysPartitionCount> units;
    std::array<uint32_t, kMSysPartitionCount> data;
};

// 8 units of 16 KiB for the kernel, one each for the fixed rows; every row
// has room to spare.
inline constexpr Layout kSmallLayout = {
    {4, 8, 6, 1, 1, 1, 6, 4},
    {kUnit + 100, 5 * kUnit, 3 * kUnit + 5, 1000, 2000, 512, 2 * kUnit, kUnit},
};

inline sim::FlashSpec UnitFlash(const Layout& layout) {
    sim::FlashSpec spec = sim::EightPartitionFlash();
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        auto& p = spec.partitions[i];
        p.name = kRows[i].szPart;
        p.size = layout.units[i] * kUnit;
        p.image = Image("old " + p.name, layout.data[i]);
    }
    return spec;
}

// What a rollback must give back: every byte of the chip and the layout.
struct ChipState {
    std::string chip;
    std::string layout;
    bool operator==(const ChipState&) const = default;
};

inline ChipState CaptureChip() {
    return {sim::ReadChip(0, kMSysFlashUnits * kUnit), zelm::test::ReadTextFile(SIM_MTD_LAYOUT)};
}

// The units of each partition as the driver lays them out now.
inline std::array<uint32_t, kMSysPartitionCount> CurrentUnits() {
    std::array<uint32_t, kMSysPartitionCount> units{};
    for (int i = 0; i < kMSysPartitionCount; ++i) {
        units[i] = static_cast<uint32_t>(sim::ReadPartition(i).size() / kUnit);
    }
    return units;
}

class MSysFlash : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(kUpdateDir);
        std::filesystem::create_directories(kUpdateDir);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", kUpdateDir);
        gfGroupUpdate = 0;
        unlink(kProgressFile);
        Build(kSmallLayout);
    }

    void TearDown() override {
        sim::faults::ClearFaults();
        gfGroupUpdate = 0;
        (void)!chdir("/");
    }

    // Lays out the chip, loads the eight rows and reads the layout.
    void Build(const Layout& layout) {
        spec_ = UnitFlash(layout);
        zelm::test::BuildTestFlash(spec_);
        ASSERT_EQ(UPDTLoadMSysTables(kRows.data(), kMSysPartitionCount), 0);
        ASSERT_EQ(UPDTMSysGetPartitionInfo(records_.data()), kMSysPartitionCount);
        zelm::test::ClearCapturedSyslog();
    }

    static void PutImage(int row, const std::string& bytes) {
        zelm::test::WriteTextFile(std::string(kUpdateDir) + "/" + kRows[row].szFile, bytes);
    }

    int Plan() { return UPDTMSysInitPatchInfo(records_.data(), kMSysPartitionCount); }
    int Backup() { return UPDTBackupOldPartition(records_.data(), kMSysPartitionCount); }
    int Patch() { return UPDTMSysDoPatch(records_.data(), kMSysPartitionCount, &formatted_); }
    int RollBack() { return UPDTMSysRollBack(records_.data(), kMSysPartitionCount, formatted_); }

    static const UPDT_PATCH_INFO& Row(int i) { return gMtdPatchInfo[i]; }

    // The old bytes of a partition as the builder laid them out.
    std::string OldPartition(int i) const {
        std::string bytes = spec_.partitions[i].image;
        bytes.resize(spec_.partitions[i].size, '\xFF');
        return bytes;
    }

    // Every captured line whose message matches `pattern` whole.
    static std::vector<std::string> Lines(const std::string& pattern) {
        return zelm::test::SyslogMessagesMatching(pattern);
    }

    sim::FlashSpec spec_;
    std::array<MTD_FIS_ENTRY, kMSysPartitionCount> records_{};
    int formatted_ = 0;
};

}  // namespace msys_test
