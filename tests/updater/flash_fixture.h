// What the updater's flash tests share: a small simulated flash, an update
// directory with images, the flash directory as read before the update,
// snapshots of the whole flash, and a recorder of every progress value.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "sim/appliance/flash.h"
#include "sim/appliance/tools.h"
#include "sim/devices/control.h"
#include "sim/devices/traces_control.h"
#include "support/flash.h"
#include "support/sim.h"
#include "updater/flash.h"
#include "updater/progress.h"
#include "updater/settings.h"

namespace flash_test {

inline constexpr uint32_t kKiB = 1024;
inline constexpr uint32_t kMiB = 1024 * kKiB;
inline constexpr uint32_t kBlock = 64 * kKiB;
inline constexpr char kUpdateDir[] = "/tmp/upd";
// The boot-loader comparison's old fixed scratch name, and the prefix of the
// private copies it makes now.
inline constexpr char kScratchFile[] = "/tmp/imgbuff.tmp";
inline constexpr char kScratchPrefix[] = "imgbuff.tmp.";

// True while a private scratch copy of the comparison is left in "/tmp".
inline bool ScratchCopyLeft() {
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        if (entry.path().filename().string().starts_with(kScratchPrefix)) return true;
    }
    return false;
}

enum Partition { kRedBoot, kZImage, kRdGz, kVendor, kConfig, kDirectory };

// The appliance's six partitions, small: the boot loader, a kernel that
// needs one 512 KiB erase step and one block step, a ramdisk, and the three
// fixed partitions of one block each.
inline sim::FlashSpec SmallFlash(uint32_t eraseSize = kBlock) {
    sim::FlashSpec spec = sim::ApplianceFlash(eraseSize);
    const uint32_t sizes[] = {256 * kKiB, 576 * kKiB, 640 * kKiB, kBlock, kBlock, kBlock};
    const uint32_t images[] = {160 * kKiB, 500 * kKiB, 600 * kKiB, 4 * kKiB, 4 * kKiB, 0};
    for (size_t i = 0; i < spec.partitions.size(); ++i) {
        spec.partitions[i].size = (sizes[i] + eraseSize - 1) / eraseSize * eraseSize;
        if (i != kDirectory) spec.partitions[i].image = sim::PatternImage(spec.partitions[i].name, images[i]);
    }
    return spec;
}

// The partition's bytes as the flash holds an image: the image, then erased flash.
inline std::string AsFlashed(const std::string& image, uint32_t size) {
    std::string bytes = image.substr(0, size);
    bytes.resize(size, '\xFF');
    return bytes;
}

// Everything a rollback must give back: the chip, each partition's window
// and the directory records.
struct FlashState {
    std::string chip;
    std::vector<std::string> partitions;
    bool operator==(const FlashState&) const = default;
};

inline FlashState CaptureFlash(const sim::FlashSpec& spec) {
    uint32_t chipSize = 0;
    for (const auto& p : spec.partitions) chipSize += p.size;
    FlashState state;
    state.chip = sim::ReadChip(0, std::max(chipSize, spec.chipSize));
    for (size_t i = 0; i < spec.partitions.size(); ++i) state.partitions.push_back(sim::ReadPartition(static_cast<int>(i)));
    return state;
}

inline std::vector<MTD_FIS_ENTRY> ReadDirectory() {
    int length = 0;
    const int count = ZELMMTDGetPartitionInfo(kMtdDirectoryDevice, nullptr, 0, &length);
    if (count <= 0) return {};
    std::vector<MTD_FIS_ENTRY> records(static_cast<size_t>(count));
    if (ZELMMTDGetPartitionInfo(kMtdDirectoryDevice, records.data(), length, &length) != count) return {};
    return records;
}

// The kernel's name of this process, which fault rules can be limited to.
inline std::string ProcessName() {
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// Keeps every text written to the progress file (the simulated kernel's
// trace of its writes), so a test sees each value, not only the last.
class ProgressRecorder {
public:
    ProgressRecorder() {
        unlink(kProgressFile);
        EXPECT_TRUE(sim::traces::StartProgressTrace());
    }
    ~ProgressRecorder() {
        sim::traces::StopProgressTrace();
        unlink(kProgressFile);
    }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    // "P:60" for every text written since the last call.
    std::vector<std::string> Take() {
        const std::vector<std::string> all = sim::traces::ProgressTexts();
        std::vector<std::string> texts;
        for (size_t i = taken_; i < all.size(); ++i) {
            std::string text = all[i];
            if (text.ends_with(':')) text.pop_back();
            texts.push_back(text);
        }
        taken_ = all.size();
        return texts;
    }

    // The values of phase 'P' since the last call.
    std::vector<int> TakeValues() {
        std::vector<int> values;
        for (const auto& text : Take()) {
            EXPECT_EQ(text[0], 'P') << text;
            values.push_back(std::stoi(text.substr(2)));
        }
        return values;
    }

private:
    size_t taken_ = 0;
};

class FlashUpdate : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim::InstallTools(), "");
        std::filesystem::remove_all(kUpdateDir);
        std::filesystem::create_directories(kUpdateDir);
        ASSERT_EQ(chdir(kUpdateDir), 0);
        std::snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s", kUpdateDir);
        unlink(kProgressFile);
        unlink(kScratchFile);
        spec_ = SmallFlash();
        Build();
    }

    void TearDown() override {
        sim::faults::ClearFaults();
        (void)!chdir("/");
    }

    // Lays out spec_ and reads its directory; the tables start afresh.
    void Build() {
        zelm::test::BuildTestFlash(spec_);
        records_ = ReadDirectory();
        ASSERT_EQ(records_.size(), spec_.partitions.size());
        UPDTLoadMtdTables();
        zelm::test::ClearCapturedSyslog();
    }

    // An image file of the package.
    static void PutImage(const std::string& file, const std::string& bytes) {
        zelm::test::WriteTextFile(std::string(kUpdateDir) + "/" + file, bytes);
    }

    int Plan() { return UPDTInitPatchInfo(records_.data(), static_cast<int>(records_.size())); }
    int Backup() { return UPDTBackupOldPartition(records_.data(), static_cast<int>(records_.size())); }
    int Patch() { return UPDTDoPatch(records_.data(), static_cast<int>(records_.size())); }
    int RollBack() { return UPDTRollBack(records_.data(), static_cast<int>(records_.size())); }

    const UPDT_PATCH_INFO& Row(int i) const { return gMtdPatchInfo[i]; }

    // Every captured line whose message matches `pattern` whole.
    static std::vector<std::string> Lines(const std::string& pattern) {
        return zelm::test::SyslogMessagesMatching(pattern);
    }

    sim::FlashSpec spec_;
    std::vector<MTD_FIS_ENTRY> records_;
};

}  // namespace flash_test
