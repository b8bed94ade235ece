// The system's serial numbers: the pair's while high availability runs, none
// on a dual-head system without it, otherwise the machine's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ha_fixture.h"
#include "platform/errors.h"
#include "platform/serial.h"
#include "platform_ha/system_serial.h"
#include "sim/appliance/ha_node.h"
#include "sim/appliance/identity.h"

namespace {

using sim::FileSpec;
using zelm::test::HaPairTest;
using zelm::test::WriteTextFile;

class SystemSerial : public HaPairTest {
protected:
    // The base setup runs first. Then the kernel serial "KERNEL1" and custom serial "KCUSTOM" are
    // laid out, the third serial file is absent, and the system is set up as single-head.
    void SetUp() override {
        HaPairTest::SetUp();
        ASSERT_EQ(sim::LayOutSerials({FileSpec::Text("KERNEL1\n"), FileSpec::Text("KCUSTOM\n"), FileSpec::Absent()}),
                  "");
        ASSERT_EQ(sim::LayOutDualHead(false), "");
    }
    // The getter's answer, or "<result>" when it is not 0.
    static std::string Get(int (*getter)(char*, int), int size = 36) {
        std::string out(static_cast<size_t>(size), 'x');
        const int result = getter(out.data(), size);
        return result == 0 ? std::string(out.c_str()) : "<" + std::to_string(result) + ">";
    }
};

TEST_F(SystemSerial, PairSingleMachineAndDualHead) {
    // While high availability runs, both serials come from the configuration.
    WriteTextFile(kHAConfPath, std::string(zelm::test::kPairConf) + "ha_sn_custom=\"PAIRC\"\n");
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kActive), "");
    EXPECT_EQ(Get(ZELMSystemSerialNumberGet), "SN0001");
    EXPECT_EQ(Get(ZELMSystemCustomSerialNumberGet), "PAIRC");
    WriteTextFile(kHAConfPath, "host0=\"nodeA\"\n");
    // The cache is removed so the rewritten configuration is read again, not a cached copy.
    std::filesystem::remove(kHAConfCachePath);
    EXPECT_EQ(Get(ZELMSystemSerialNumberGet), "KERNEL1") << "the kernel's only without the configuration's";

    // Without high availability, the system getters give the same answers as the machine's own
    // getters.
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    char plain[36] = {};
    ASSERT_EQ(ZELMSerialNumberGet(plain, sizeof plain), 0);
    EXPECT_EQ(Get(ZELMSystemSerialNumberGet), plain);
    ASSERT_EQ(ZELMCustomSerialNumberGet(plain, sizeof plain), 0);
    EXPECT_EQ(Get(ZELMSystemCustomSerialNumberGet), plain);
    // A size of 4 cannot hold the serial, so the call fails and leaves all four bytes zero,
    // reported as "". ERR_BAD_PARAMETER is recorded.
    EXPECT_EQ(Get(ZELMSystemSerialNumberGet, 4), "") << "too long: all zero";
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);

    ASSERT_EQ(sim::LayOutDualHead(true), "");
    // Directories stand in place of the serial files.
    ASSERT_EQ(sim::LayOutSerials({FileSpec::Directory(), FileSpec::Directory(), FileSpec::Absent()}), "");
    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(Get(ZELMSystemSerialNumberGet), "<-1>");
    EXPECT_EQ(Get(ZELMSystemCustomSerialNumberGet), "<-1>");
    EXPECT_EQ(KWORCErrGet(), ERR_NONE) << "a dual-head system has no serial of its own, nothing failed";
}

// For both node states and both getters, a negative size or a null buffer returns -1 with
// ERR_BAD_PARAMETER. Writing to out + 4 lets any stray byte show in the eight checked bytes.
TEST_F(SystemSerial, ANegativeSizeWritesNothing) {
    for (auto node : {sim::HaNode::kActive, sim::HaNode::kNotHa}) {
        ASSERT_EQ(sim::MakeHaNode(node), "");
        for (auto getter : {ZELMSystemSerialNumberGet, ZELMSystemCustomSerialNumberGet}) {
            char out[8];
            std::memset(out, 'x', sizeof out);
            KWORCErrSet(ERR_NONE, nullptr, 0);
            EXPECT_EQ(getter(out + 4, -1), -1);
            EXPECT_EQ(getter(nullptr, 8), -1);
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
            EXPECT_EQ(std::string(out, sizeof out), std::string(8, 'x'));
        }
    }
}

}  // namespace
