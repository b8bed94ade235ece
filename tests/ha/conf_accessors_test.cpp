// Named accessors of the pair's configuration: interface settings by kind,
// node host names with and without high availability, the interface writer
// with its address restart, forgetting the peer, and the hardware address.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "crm_fixture.h"
#include "ha/conf.h"
#include "platform/errors.h"

namespace {

using zelm::test::Argv;
using zelm::test::HaCrmTest;
using zelm::test::kPairConf;
using zelm::test::ReadTextFile;
using zelm::test::Rc;
using zelm::test::SetMachine;
using zelm::test::Stuck;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

using HaConfAccessors = HaCrmTest;

// Rewrites the configuration at kHAConfPath and deletes the file at kHAConfCachePath, so each test
// that calls this changes both files together.
void UseConf(const std::string& text) {
    WriteTextFile(kHAConfPath, text);
    std::filesystem::remove(kHAConfCachePath);
}

// With index 1, "bond1" is expected to read ha_bond_ip1 and "ovs_eth1" to read ha_ip1. "wlan0"
// fails with ERR_UNKNOWN_IF_TYPE. Index 4 and an output size of 0 both fail, and the syslog shows
// an "Invalid argument" line.
TEST_F(HaConfAccessors, InterfaceSettingsByKind) {
    UseConf(std::string(kPairConf) +
            "ha_bond_ip1=\"10.1.1.1\"\nha_ip1=\"10.2.2.2\"\nha_netmask1=\"255.0.0.0\"\nha_if_enabled1=\"True\"\n"
            "ha_bond_netmask1=\"255.255.0.0\"\nha_bond_if_enabled1=\"true\"\ndrbd_if=\"eth9\"\nha_if_main=\"ovs_eth0\"\n");
    char out[64];
    EXPECT_EQ(HAConfGetIfConf(1, "bond1", out, sizeof out), 0);
    EXPECT_STREQ(out, "10.1.1.1");
    EXPECT_EQ(HAConfGetIfConf(1, "ovs_eth1", out, sizeof out), 0);
    EXPECT_STREQ(out, "10.2.2.2");
    // Resets the recorded error first, so the check below sees only the code set by the "wlan0"
    // lookup.
    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(HAConfGetIfConf(1, "wlan0", out, sizeof out), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_UNKNOWN_IF_TYPE);
    EXPECT_EQ(HAConfGetIfConf(4, "eth1", out, sizeof out), -1);
    EXPECT_EQ(HAConfGetIfConf(0, "eth1", out, 0), -1);
    EXPECT_TRUE(SyslogContains(": Invalid argument"));

    // "eth1" reads the ha_ip1, ha_netmask1 and ha_if_enabled1 keys. Only the exact text "true"
    // counts as enabled, so the written "True" gives 0 while ha_bond_if_enabled1="true" gives 1
    // for "ovs_bond1". No ha_ip2 key is added, so "eth2" fails.
    char ip[20], mask[20];
    int enabled = -1;
    EXPECT_EQ(HAConfGetIfAddr("eth1", ip, sizeof ip, mask, sizeof mask, &enabled), 0);
    EXPECT_STREQ(ip, "10.2.2.2");
    EXPECT_STREQ(mask, "255.0.0.0");
    EXPECT_EQ(enabled, 0) << "\"True\" is not \"true\"";
    EXPECT_EQ(HAConfGetIfAddr("ovs_bond1", ip, sizeof ip, mask, sizeof mask, &enabled), 0);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(HAConfGetIfAddr("eth2", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
    EXPECT_TRUE(SyslogContains(": Failed to get ip from conf. [eth2] 2."));
    EXPECT_EQ(HAConfGetIfAddr("wlan0", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
    EXPECT_TRUE(SyslogContains(": Failed to parse interface wlan0"));

    // The heartbeat interface comes from drbd_if and the main one from ha_if_main. The host name
    // read back after the set shows that the set wrote it.
    EXPECT_EQ(HAConfGetHeartbeatIf(out, sizeof out), 0);
    EXPECT_STREQ(out, "eth9");
    EXPECT_EQ(HAConfGetMainIf(out, sizeof out), 0);
    EXPECT_STREQ(out, "ovs_eth0");
    EXPECT_EQ(HAConfGetHostname(out, sizeof out), 0);
    EXPECT_STREQ(out, "pair");
    EXPECT_EQ(HAConfSetHostname("pair2"), 0);
    EXPECT_EQ(HAConfGetHostname(out, sizeof out), 0);
    EXPECT_STREQ(out, "pair2");
    // Once the node is not part of a pair, the main-interface lookup fails. The "untouched" text
    // shows it leaves the caller's buffer as it was.
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    std::strcpy(out, "untouched");
    EXPECT_EQ(HAConfGetMainIf(out, sizeof out), -1);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(HAConfGetIfAddr("eth1", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
}

// A buffer of 63 bytes is refused even though "nodeA" would fit, and 64 is accepted. With
// kPairConf, flag 1 yields nodeA and flag 0 yields nodeB.
TEST_F(HaConfAccessors, NodeHostWithAndWithoutHighAvailability) {
    char out[64];
    EXPECT_EQ(HAConfGetNodeHost(out, 63, 1), -1) << "too small even while high availability runs";
    EXPECT_EQ(HAConfGetNodeHost(out, sizeof out, 1), 0);
    EXPECT_STREQ(out, "nodeA");
    EXPECT_EQ(HAConfGetNodeHost(out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "nodeB");
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    // Without high availability the system host name is used, cut at its first dot:
    // "machine.example.org" gives "machine".
    const std::string name = "machine.example.org";
    ASSERT_EQ(sethostname(name.data(), name.size()), 0);
    EXPECT_EQ(HAConfGetNodeHost(out, sizeof out, 0), 0);
    EXPECT_STREQ(out, "machine");
    // With the host lock directory gone, the flag-1 lookup fails with ERR_LOCK_FAILED, and that
    // code appears as 0x0400 in the syslog line.
    std::filesystem::remove_all(zelm::test::kHostLockDir);
    EXPECT_EQ(HAConfGetNodeHost(out, sizeof out, 1), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_LOCK_FAILED);
    EXPECT_TRUE(SyslogContains(": Failed to get hostname.[0x0400 "));
}

// A disabled interface gets only ha_if_enabled0="false" written; the address itself is not stored.
// IPaddr2 is still called with stop and then start.
TEST_F(HaConfAccessors, SetInterfaceAddressWritesAndRestartsTheAddress) {
    Answer(kHACrmCibadmin, {Rc("*", 0, "", 1, 1)});  // unmanaged at once, then managed
    EXPECT_EQ(HAConfSetIfAddr("eth0", "10.9.9.9", "255.0.0.0", 0), 0);
    const std::string conf = ReadTextFile(kHAConfPath);
    EXPECT_NE(conf.find("ha_if_enabled0=\"false\""), std::string::npos);
    EXPECT_EQ(conf.find("10.9.9.9"), std::string::npos) << "disabled: only the flag";
    EXPECT_EQ(Calls(kHACrmIPaddr2), (std::vector<Argv>{{"stop"}, {"start"}}));
    ForgetCalls();
    Answer(kHACrmCibadmin, {Rc("*", 0, "", 1, 1)});
    // Enabling "bond2" is expected to write all four bond keys at index 2.
    EXPECT_EQ(HAConfSetIfAddr("bond2", "10.9.9.9", "255.0.0.0", 1), 0);
    char value[kHAConfValueSize];
    for (auto [key, expected] : {std::pair{HA_CONF_HA_BOND_IF, "bond2"}, {HA_CONF_HA_BOND_IP, "10.9.9.9"},
                                 {HA_CONF_HA_BOND_NETMASK, "255.0.0.0"}, {HA_CONF_HA_BOND_IF_ENABLED, "true"}}) {
        ASSERT_EQ(HAConfGet(key, 2, value, sizeof value), 0);
        EXPECT_STREQ(value, expected);
    }
    // Writes that fail are reported, and the address still restarts.
    ForgetCalls();
    // A read-only configuration directory makes the writes fail, and the syslog names config keys
    // 30 and 33 at idx 1. Even so, the stop and start calls follow.
    zelm::test::MountStuckDir(zelm::test::kHaConfDir, {{"ha.conf", kPairConf}}, Stuck::kReadOnly);
    EXPECT_EQ(HAConfSetIfAddr("eth1", "10.9.9.9", "255.0.0.0", 1), -1);
    EXPECT_TRUE(SyslogContains(": Failed to set config:30. idx:1."));
    EXPECT_TRUE(SyslogContains(": Failed to set config:33. idx:1."));
    EXPECT_EQ(Calls(kHACrmIPaddr2), (std::vector<Argv>{{"stop"}, {"start"}}));
    zelm::test::UnmountBelow(zelm::test::kHaConfDir);
    // A failing IPaddr2 stop (rc 1) makes the set fail with "Failed to restart ip.".
    Answer(kHACrmIPaddr2, {Rc("stop", 1)});
    EXPECT_EQ(HAConfSetIfAddr("eth1", "10.9.9.9", "255.0.0.0", 1), -1);
    EXPECT_TRUE(SyslogContains(": Failed to restart ip."));
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    EXPECT_EQ(HAConfSetIfAddr("eth1", "10.9.9.9", "255.0.0.0", 1), -1);
    // The expected text matches the logged message exactly as spelled.
    EXPECT_TRUE(SyslogContains(": ha not runnign"));
}

// Run as nodeB on a hybrid pair, clearing the remote node empties host0, ip0 and every mac0_N key,
// including the added mac0_11. It sets is_hybrid to false and keeps host1 and its mac1_1.
TEST_F(HaConfAccessors, ClearRemoteOnHost1EmptiesHost0) {
    UseConf(std::string(kPairConf) + "is_hybrid=\"true\"\nmac0_0=\"aa\"\nmac0_11=\"bb\"\n");
    SetMachine("nodeB");
    EXPECT_EQ(HAConfClearRemote(), 0);
    // The leading newline lets the first line of the file match the "\nKEY\n" pattern as well.
    const std::string conf = "\n" + ReadTextFile(kHAConfPath);
    for (const char* line : {"host0=\"\"", "ip0=\"\"", "mac0_0=\"\"", "mac0_1=\"\"", "mac0_11=\"\"", "is_hybrid=\"false\"",
                             "host1=\"nodeB\"", "mac1_1=\"00:11:22:33:44:11\""}) {
        EXPECT_NE(conf.find(std::string("\n") + line + "\n"), std::string::npos) << line;
    }
}

// When the ha_mac_N key exists its text is returned. Sizes 0 and -1 are rejected, and index 7
// fails because it has neither a key nor an interface ovs_eth7.
TEST_F(HaConfAccessors, MacFromTheConfiguration) {
    UseConf(std::string(kPairConf) + "ha_mac_2=\"00:aa:bb:cc:dd:ee\"\n");
    char out[18];
    EXPECT_EQ(HAConfGetMac(2, out, sizeof out), 0);
    EXPECT_STREQ(out, "00:aa:bb:cc:dd:ee");
    EXPECT_EQ(HAConfGetMac(2, out, 0), -1);
    EXPECT_EQ(HAConfGetMac(2, out, -1), -1);
    EXPECT_EQ(HAConfGetMac(7, out, sizeof out), -1) << "no key and no interface ovs_eth7";
    EXPECT_TRUE(SyslogContains(": Failed to get original mac: ovs_eth7. No such device"));
    EXPECT_EQ(HAConfGetMac(1000000, out, sizeof out), -1) << "a name longer than an interface name";
}

}  // namespace

// The hardware fallback reads a real interface: the tests run in a network
// namespace of their own, where a tap device can take any name and address.
std::vector<std::string> zelm::test::ExtraSandboxOptions() {
    // The --net option gives the tests their own network namespace and /dev/net/tun, so the tap
    // device never reaches the host.
    return {"--net"};
}

namespace {

// A tap interface named `name` with the hardware address `mac` while the object lives.
class TapInterface {
public:
    // TUNSETIFF creates the tap under the given name on the descriptor. A separate datagram socket
    // then sets its hardware address, and ok_ is true only when both ioctls succeed.
    TapInterface(const char* name, const unsigned char (&mac)[6]) : fd_(open("/dev/net/tun", O_RDWR | O_CLOEXEC)) {
        ifreq request{};
        std::strcpy(request.ifr_name, name);
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        ok_ = fd_ >= 0 && ioctl(fd_, TUNSETIFF, &request) == 0;
        const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
        // mac is a reference to an array, so sizeof mac is 6, not the size of a pointer.
        std::memcpy(request.ifr_hwaddr.sa_data, mac, sizeof mac);
        ok_ = ok_ && ioctl(sock, SIOCSIFHWADDR, &request) == 0;
        close(sock);
    }
    // Closing the descriptor removes the tap, because it is not made persistent.
    ~TapInterface() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

// Lacking ha_mac_1, the tap's address is formatted as two lowercase hex digits per byte, so 0x0c
// prints as "0c". Without high availability the lookup still succeeds and only logs an info line.
TEST_F(HaConfAccessors, MacFallsBackToTheInterface) {
    const unsigned char mac[6] = {0x02, 0xab, 0x0c, 0xde, 0x0f, 0x1a};
    TapInterface tap("ovs_eth1", mac);
    ASSERT_TRUE(tap.ok()) << std::strerror(errno);
    char out[18];
    // Running, without ha_mac_1: the interface's address.
    EXPECT_EQ(HAConfGetMac(1, out, sizeof out), 0);
    EXPECT_STREQ(out, "02:ab:0c:de:0f:1a");
    ASSERT_EQ(sim::MakeHaNode(sim::HaNode::kNotHa), "");
    // Filling the buffer with 'x' shows that the terminating NUL comes from the call itself.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(HAConfGetMac(1, out, sizeof out), 0);
    EXPECT_STREQ(out, "02:ab:0c:de:0f:1a");
    EXPECT_TRUE(SyslogContains("[HA-INFO] conf.cpp:"));
    EXPECT_TRUE(SyslogContains(": HA is not running"));
    // 17 bytes cannot hold the 17 characters plus the terminator.
    EXPECT_EQ(HAConfGetMac(1, out, 17), -1) << "a cut address is no address";
}

}  // namespace
