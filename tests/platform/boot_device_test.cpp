// The system partition's device, on RAID and other systems. The RAID answer
// is kept per process, so each setting runs in a child of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "keyvalue_fixture.h"
#include "platform/boot.h"
#include "support/sim.h"

namespace {

using namespace zelm::test;

struct Setting {
    const char* conf;
    const char* device;
};

TEST(SysDevicePath, FitsExactlyOrIsRefusedWhole) {
    for (const Setting setting : {Setting{"supportraid=yes\n", "/dev/md0"}, Setting{"supportraid=no\n", "/dev/sda1"}}) {
        WriteTextFile("/etc.defaults/zelminfo.conf", setting.conf);
        ClearCapturedSyslog();
        InChild([&] {
            const size_t exact = std::strlen(setting.device) + 1;
            char buffer[32];
            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(ZELMDiskSysDevicePathGet(buffer, sizeof buffer), 0);
            EXPECT_STREQ(buffer, setting.device);

            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(ZELMDiskSysDevicePathGet(buffer, exact), 0);
            EXPECT_STREQ(buffer, setting.device);

            // One byte short would have named another device: nothing at all.
            std::memset(buffer, 'x', sizeof buffer);
            EXPECT_EQ(ZELMDiskSysDevicePathGet(buffer, exact - 1), -1);
            EXPECT_STREQ(buffer, "");

            EXPECT_EQ(ZELMDiskSysDevicePathGet(nullptr, sizeof buffer), -1);
            buffer[0] = 'x';
            EXPECT_EQ(ZELMDiskSysDevicePathGet(buffer, 0), -1);
            EXPECT_EQ(buffer[0], 'x');
        });
        EXPECT_TRUE(SyslogContains("disk_sys_device_path_get:")) << setting.conf;
        EXPECT_TRUE(SyslogContains("out put szDevPath can not be NULL and path length can't be zero"));
        EXPECT_TRUE(SyslogContains("system device path does not fit"));
    }
}

TEST(SysDevicePath, NoBootPartitionsOfItsOwn) {
    EXPECT_EQ(ZELMBootIsZelmboot(), 0);
}

}  // namespace
