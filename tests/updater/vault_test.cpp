// The key vault: its keys against an independent derivation, the seal
// against an independent cipher, the hook's three vault states, and what a
// failed write or a killed re-seal leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/sim.h"
#include "vault/vault_derive.h"
#include "vault_fixture.h"

namespace {

using namespace zelm::test;

// Copies exactly size bytes, zero bytes included.
std::string Bytes(const unsigned char* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// EXPECT rather than ASSERT: a failed derivation is recorded and the zeroed key is still returned,
// so later comparisons fail as well.
std::string CurrentKey() {
    unsigned char key[kVaultKeySize] = {};
    EXPECT_EQ(VaultGetKey(key), 1);
    return Bytes(key, sizeof(key));
}

std::string LegacyKey() {
    unsigned char key[kVaultKeySize] = {};
    EXPECT_EQ(updater_detail::VaultGetLegacyKey(key), 1);
    return Bytes(key, sizeof(key));
}

// A line whose whole message is `text`, at `level`.
bool LoggedExactly(const std::string& text, int level) {
    for (const SyslogLine& line : CapturedSyslog()) {
        if (line.message == text && line.level() == level) return true;
    }
    return false;
}

// Every test starts with the default identity laid out, its expected values derived, all libraries
// present, the vault folder in place and no captured syslog.
class Vault : public testing::Test {
protected:
    void SetUp() override {
        LayOutIdentity(id_);
        vectors_ = ExpectedVectors(id_);
        // Without a derived key every later comparison would be against an empty string.
        ASSERT_EQ(vectors_.count("key"), 1u);
        PlaceVaultLibraries();
        std::filesystem::create_directories("/.system_info");
        ClearCapturedSyslog();
    }
    void TearDown() override {
        UnbindCpuInfo();
        // Undoes the tmpfs that FailedFlushLeavesTheOldVault mounts; its result is ignored when
        // nothing is mounted.
        umount2("/.system_info", MNT_DETACH);
    }

    // Every seal uses the derived nonce, so a file sealed here under a key equals what the product
    // writes under that key.
    std::string Sealed(const std::string& key, const std::string& record = SampleRecord()) {
        return SealedVault(key, vectors_["nonce"], record);
    }

    MachineIdentity id_;
    std::map<std::string, std::string> vectors_;
};

TEST_F(Vault, PartsKeysAndNonceMatchAnIndependentDerivation) {
    unsigned char out[kVaultHashMax] = {};
    // Parts are asked for at 16 bytes, the shortest length the hashes accept.
    ASSERT_EQ(VaultGetSerialKeyPart(out, 16), 1);
    EXPECT_EQ(Hex(Bytes(out, 16)), Hex(vectors_["serial_part"]));
    ASSERT_EQ(VaultHashMacAddresses(out, 16), 1);
    EXPECT_EQ(Hex(Bytes(out, 16)), Hex(vectors_["network_part"]));
    ASSERT_EQ(VaultHashCpuInfo(out, 16), 1);
    EXPECT_EQ(Hex(Bytes(out, 16)), Hex(vectors_["cpu_part"]));
    ASSERT_EQ(updater_detail::VaultHashCpuInfoLegacy(out, 16), 1);
    EXPECT_EQ(Hex(Bytes(out, 16)), Hex(vectors_["cpu_part_legacy"]));
    ASSERT_EQ(VaultGetNonce(out, kVaultNonceSize), 1);
    EXPECT_EQ(Hex(Bytes(out, kVaultNonceSize)), Hex(vectors_["nonce"]));
    EXPECT_EQ(Hex(CurrentKey()), Hex(vectors_["key"]));
    EXPECT_EQ(Hex(LegacyKey()), Hex(vectors_["legacy_key"]));
}

// A flush writes under the current key with mode 0400 and VaultLoad opens it; a vault sealed under
// the legacy key is then refused by VaultLoad and opened only by VaultLoadLegacy.
TEST_F(Vault, FlushSealsTagFirstUnderTheCurrentKeyAndTheLegacyKeyOpensAnOlderVault) {
    const std::string record = SampleRecord(1);
    ASSERT_EQ(VaultFlush(record.data(), record.size()), 1);
    const std::string file = ReadTextFile(kVaultPath);
    EXPECT_EQ(Hex(file), Hex(Sealed(vectors_["key"], record)));
    struct stat st {};
    ASSERT_EQ(stat(kVaultPath, &st), 0);
    // Only permission and special bits are compared, not the file type.
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_EQ(VaultLoad(), 1);

    PlaceVault(Sealed(vectors_["legacy_key"], record));
    VAULT_RECORD opened{};
    EXPECT_EQ(VaultLoad(), 0);
    ASSERT_EQ(VaultLoadLegacy(opened.bytes, sizeof(opened.bytes)), 1);
    EXPECT_EQ(Bytes(opened.bytes, sizeof(opened.bytes)), record);
    // Only a whole record is sealed or opened.
    EXPECT_EQ(VaultLoadLegacy(opened.bytes, sizeof(opened.bytes) - 1), 0);
    EXPECT_EQ(VaultFlush(record.data(), record.size() + 1), 0);
}

// Each case changes one identifier; the keys are derived again.
TEST_F(Vault, DerivationFollowsEachIdentifier) {
    // In "count 3 of 2 lines" the count exceeds the addresses listed, and "lines past the count"
    // adds a line beyond it, which is ignored; "hwcap unavailable" leaves only the legacy key
    // derivable.
    struct Case {
        std::string what;
        void (*change)(MachineIdentity&);
        bool current;  // the current key can be derived
        bool legacy;   // the legacy key can be derived
    } cases[] = {
        {"count 0", [](MachineIdentity& id) { id.netifCount = "0\n"; }, false, false},
        {"count 65536", [](MachineIdentity& id) { id.netifCount = "65536\n"; }, false, false},
        {"count -1", [](MachineIdentity& id) { id.netifCount = "-1\n"; }, false, false},
        {"count text", [](MachineIdentity& id) { id.netifCount = "two\n"; }, false, false},
        {"count 3 of 2 lines", [](MachineIdentity& id) { id.netifCount = "3\n"; }, false, false},
        {"count 1", [](MachineIdentity& id) { id.netifCount = "1"; id.macs.resize(1); }, true, true},
        {"line of 14", [](MachineIdentity& id) { id.macText = "001132aabbcc \n001132aabbcd\n"; }, false, false},
        {"line of 12", [](MachineIdentity& id) { id.macText = "001132aabbc\n001132aabbcd\n"; }, false, false},
        {"no line end", [](MachineIdentity& id) { id.macText = "001132aabbcc\n001132aabbcd"; }, false, false},
        {"not hex", [](MachineIdentity& id) { id.macText = "001132aabbcc\n0x1132aabbcd\n"; }, false, false},
        {"sign", [](MachineIdentity& id) { id.macText = "001132aabbcc\n+01132aabbcd\n"; }, false, false},
        {"lines past the count", [](MachineIdentity& id) { id.macText = id.MacFile() + "garbage\n"; }, true, true},
        {"other cpuinfo line", [](MachineIdentity& id) { id.cpuinfo += "Serial\t: 0000000000000001\n"; }, true, true},
        {"model line twice", [](MachineIdentity& id) { id.cpuinfo += "CPU part\t: 0xc0f\n"; }, true, true},
        {"hwcap unavailable", [](MachineIdentity& id) { id.hwcap.reset(); }, false, true},
        {"hwcap above 32 bits", [](MachineIdentity& id) { *id.hwcap |= 1ul << 40; }, true, true},
        {"serial of 40", [](MachineIdentity& id) { id.serial = std::string(40, 'S'); }, true, true},
    };
    // Taken before any case changes the layout, as the reference for the two cpuinfo cases below.
    const std::string baseKey = CurrentKey(), baseLegacy = LegacyKey();
    for (const Case& c : cases) {
        // A fresh identity per case, so no change carries over into the next.
        MachineIdentity id;
        c.change(id);
        LayOutIdentity(id);
        // The independent side reads the identifiers as the product should.
        if (c.what == "serial of 40") id.serial.resize(35);
        if (c.what == "count 1") id.macs.resize(1);
        unsigned char key[kVaultKeySize] = {};
        EXPECT_EQ(VaultGetKey(key), c.current ? 1 : 0) << c.what;
        EXPECT_EQ(updater_detail::VaultGetLegacyKey(key), c.legacy ? 1 : 0) << c.what;
        // With neither key derivable there is nothing to compare against.
        if (!c.current && !c.legacy) continue;
        auto expected = ExpectedVectors(id);
        if (c.current) { EXPECT_EQ(Hex(CurrentKey()), Hex(expected["key"])) << c.what; }
        if (c.legacy) { EXPECT_EQ(Hex(LegacyKey()), Hex(expected["legacy_key"])) << c.what; }
        // The added line leaves the current key as it was but changes the legacy one.
        if (c.what == "other cpuinfo line") {
            EXPECT_EQ(CurrentKey(), baseKey) << c.what;
            EXPECT_NE(LegacyKey(), baseLegacy) << c.what;
        }
        // A repeated model line counts again, so the current key changes.
        if (c.what == "model line twice") { EXPECT_NE(CurrentKey(), baseKey) << c.what; }
    }
}

// One byte over kVaultHashMax, so asking for 65 never writes past the buffer; lengths 15 and 65
// are refused, 16 and 64 accepted.
TEST_F(Vault, HashLengthsAndUnreadableSources) {
    unsigned char out[kVaultHashMax + 1] = {};
    for (int (*hash)(unsigned char*, size_t) : {VaultHashSerialNumber, VaultHashMacAddresses, VaultHashCpuInfo,
                                                VaultGetSerialKeyPart, VaultGetNonce}) {
        EXPECT_EQ(hash(out, 15), 0);
        EXPECT_EQ(hash(out, 65), 0);
        EXPECT_EQ(hash(out, 16), 1);
        EXPECT_EQ(hash(out, 64), 1);
    }
    // A read error part-way: no key from what was read before it.
    BindCpuInfo("/proc/self/mem");
    EXPECT_EQ(VaultHashCpuInfo(out, 16), 0);
    EXPECT_EQ(updater_detail::VaultHashCpuInfoLegacy(out, 16), 0);
    // The address file gets the same failing source, and the binding is removed right after.
    ASSERT_EQ(mount("/proc/self/mem", updater_detail::kVaultMacAddressesPath, nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(VaultHashMacAddresses(out, 16), 0);
    umount2(updater_detail::kVaultMacAddressesPath, MNT_DETACH);
    // With no serial laid out, the serial hash has nothing to read and fails.
    ASSERT_EQ(sim::LayOutSerials({}), "");
    EXPECT_EQ(VaultHashSerialNumber(out, 16), 0);
}

// PlaceVault left the file at 1000:1000 with mode 0644; the hook keeps the bytes and the libraries
// but sets owner 0:0 and mode 0400.
TEST_F(Vault, CurrentVaultIsLeftAloneButGetsOwnerAndModeBack) {
    const std::string sealed = Sealed(vectors_["key"]);
    PlaceVault(sealed);
    EXPECT_EQ(UpdateRazeZERVaultKey(), 0);
    EXPECT_TRUE(SyslogContains("new vault, skip update"));
    EXPECT_EQ(ReadTextFile(kVaultPath), sealed);
    EXPECT_EQ(VaultLibrariesPresent(), kVaultLibraries.size());
    struct stat st {};
    ASSERT_EQ(stat(kVaultPath, &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}

// The record is kept but sealed again under the current key; afterwards the legacy key no longer
// opens it, the libraries are removed and the folder holds only the vault.
TEST_F(Vault, LegacyVaultIsResealedAndTheLibrariesGo) {
    const std::string record = SampleRecord(3);
    PlaceVault(Sealed(vectors_["legacy_key"], record));
    EXPECT_EQ(UpdateRazeZERVaultKey(), 0);
    EXPECT_EQ(Hex(ReadTextFile(kVaultPath)), Hex(Sealed(vectors_["key"], record)));
    EXPECT_EQ(VaultLoad(), 1);
    VAULT_RECORD opened{};
    EXPECT_EQ(VaultLoadLegacy(opened.bytes, sizeof(opened.bytes)), 0);
    EXPECT_EQ(VaultLibrariesPresent(), 0u);
    struct stat st {};
    ASSERT_EQ(stat(kVaultPath, &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    // The iterator counts every entry, directories included.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/.system_info"), {}), 1) << "no temporary left";
    // Run again, it finds the vault current.
    ClearCapturedSyslog();
    EXPECT_EQ(UpdateRazeZERVaultKey(), 0);
    EXPECT_TRUE(SyslogContains("new vault, skip update"));
}

// Every case returns -1, leaves VaultLoad failing, logs its exact line plus the load failure,
// keeps any file's bytes and removes no library.
TEST_F(Vault, UnusableVaultFailsSoftlyAndStaysAsItWas) {
    struct Case {
        std::string what;
        std::string line;  // logged as it stands, without a source location
        int level;
    } cases[] = {
        {"absent", "unable to load the Vault (open), No such file or directory", LOG_CRIT},
        {"511 bytes", "invalid Vault: st_size", LOG_CRIT},
        {"513 bytes", "invalid Vault: st_size", LOG_CRIT},
        {"directory", "invalid Vault: !S_ISREG", LOG_CRIT},
        {"fifo", "invalid Vault: !S_ISREG", LOG_CRIT},
        {"neither key", "fail to decrypt vault", LOG_ERR},
        {"tampered", "fail to decrypt vault", LOG_ERR},
    };
    for (const Case& c : cases) {
        ClearCapturedSyslog();
        // Each case starts with nothing at the vault path.
        std::filesystem::remove_all(kVaultPath);
        std::filesystem::create_directories("/.system_info");
        std::string sealed = Sealed(vectors_["legacy_key"]);
        // A sealed vault is 512 bytes here, so 511 and 513 each miss it by one byte and fail the
        // size check.
        if (c.what == "511 bytes") PlaceVault(sealed.substr(0, 511));
        if (c.what == "513 bytes") PlaceVault(sealed + "x");
        if (c.what == "directory") std::filesystem::create_directory(kVaultPath);
        if (c.what == "fifo") { ASSERT_EQ(mkfifo(kVaultPath, 0600), 0); }
        // Sealed under a key of all 'k' bytes, which neither derived key equals.
        if (c.what == "neither key") PlaceVault(Sealed(std::string(kVaultKeySize, 'k')));
        // The comma expression flips the lowest bit of byte 100 first, then passes the changed
        // string.
        if (c.what == "tampered") PlaceVault((sealed[100] ^= 1, sealed));
        // Empty for the absent, directory and fifo cases, which skips the byte check for them.
        const std::string before = std::filesystem::is_regular_file(kVaultPath) ? ReadTextFile(kVaultPath) : "";
        EXPECT_EQ(UpdateRazeZERVaultKey(), -1) << c.what;
        EXPECT_EQ(VaultLoad(), 0) << c.what;
        EXPECT_TRUE(LoggedExactly(c.line, c.level)) << c.what;
        EXPECT_TRUE(SyslogContains("UpdateRazeZERVaultKey fail (load)")) << c.what;
        if (!before.empty()) { EXPECT_EQ(ReadTextFile(kVaultPath), before) << c.what; }
        // Only the absent case leaves nothing at the path: a failed load creates no file.
        EXPECT_EQ(std::filesystem::exists(kVaultPath), c.what != "absent") << c.what;
        EXPECT_EQ(VaultLibrariesPresent(), kVaultLibraries.size()) << c.what;
    }
    // A directory in the vault's place keeps its mode.
    std::filesystem::remove_all(kVaultPath);
    std::filesystem::create_directory(kVaultPath);
    chmod(kVaultPath, 0755);
    VaultClose();
    struct stat st {};
    ASSERT_EQ(stat(kVaultPath, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Through a link VaultClose still returns 1, but it logs that it could not chown and leaves the
// target's mode at 0644.
TEST_F(Vault, CloseNeverGoesThroughASymbolicLink) {
    const std::string target = "/tmp/elsewhere";
    WriteTextFile(target, Sealed(vectors_["key"]));
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    std::filesystem::remove_all(kVaultPath);
    std::filesystem::create_directories("/.system_info");
    std::filesystem::create_symlink(target, kVaultPath);
    EXPECT_EQ(VaultClose(), 1);
    EXPECT_TRUE(SyslogContains("unable to chown the Vault"));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // A missing vault is no failure.
    ClearCapturedSyslog();
    // With no vault at all, VaultClose returns 1 and logs nothing about the vault.
    std::filesystem::remove(kVaultPath);
    EXPECT_EQ(VaultClose(), 1);
    EXPECT_FALSE(SyslogContains("the Vault"));
}

// A write that cannot complete leaves the old vault byte for byte.
TEST_F(Vault, FailedFlushLeavesTheOldVault) {
    struct Case {
        std::string what;
        std::string line;
    } cases[] = {
        {"read-only", "unable to flush the Vault (open), Read-only file system"},
        {"full", "unable to flush the Vault (write), No space left on device"},
    };
    const std::string sealed = Sealed(vectors_["legacy_key"]);
    for (const Case& c : cases) {
        ClearCapturedSyslog();
        // Detaches the previous case's tmpfs so each case mounts a fresh one.
        umount2("/.system_info", MNT_DETACH);
        std::filesystem::create_directories("/.system_info");
        // A tmpfs of 8k gives two 4096-byte pages, small enough to fill with one extra file or to
        // make read-only on its own.
        ASSERT_EQ(mount("vault", "/.system_info", "tmpfs", 0, "size=8k"), 0) << std::strerror(errno);
        PlaceVault(sealed);
        if (c.what == "full") {
            // One page for the vault, the other taken.
            WriteTextFile("/.system_info/filler", std::string(4096, 'f'));
        }
        if (c.what == "read-only") {
            // Remounted after the vault is placed, so the old vault can still be read while no new
            // file can be written.
            ASSERT_EQ(mount(nullptr, "/.system_info", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        EXPECT_EQ(UpdateRazeZERVaultKey(), -1) << c.what;
        EXPECT_TRUE(LoggedExactly(c.line, LOG_CRIT)) << c.what;
        EXPECT_TRUE(SyslogContains("UpdateRazeZERVaultKey fail (flush)")) << c.what;
        EXPECT_EQ(ReadTextFile(kVaultPath), sealed) << c.what;
        EXPECT_EQ(VaultLibrariesPresent(), kVaultLibraries.size()) << c.what;
        // The error_code form of remove keeps a failed removal from throwing; the read-only case
        // never had a filler.
        std::error_code ignored;
        std::filesystem::remove("/.system_info/filler", ignored);
        // One entry means only the vault is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/.system_info"), {}), 1) << c.what
            << ": no temporary left";
    }
}

}  // namespace
