// The pair's configuration: conf types and the host direction, the cache
// and its invalidation, the writers, the whole-file record and the reset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "ha/conf.h"
#include "ha/ha.h"
#include "ha_fixture.h"
#include "platform/errors.h"
#include "support/sim.h"

namespace {

using zelm::test::CapturedSyslog;
using zelm::test::ClearCapturedSyslog;
using zelm::test::HaPairTest;
using zelm::test::kPairConf;
using zelm::test::ReadTextFile;
using zelm::test::SetMachine;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

using HaConf = HaPairTest;

bool Exists(const char* path) {
    return access(path, F_OK) == 0;
}

// Counts captured syslog lines whose message contains the text. A line counts once however often
// the text appears in it.
int CountLines(const std::string& text) {
    int count = 0;
    for (const auto& line : CapturedSyslog()) count += line.message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Each virtual type from 41 to 48 has one answer on nodeA and the mirrored answer on nodeB. The
// same table runs for both machines, and the host direction decides which column applies. Types 47
// and 48 are read at index 1.
TEST_F(HaConf, VirtualTypesFollowThisMachine) {
    struct Case {
        int type, index;
        const char* onHost0;  // answer on nodeA
        const char* onHost1;  // answer on nodeB
    } cases[] = {
        {41, 0, "169.254.1.1", "169.254.1.2"}, {42, 0, "169.254.1.2", "169.254.1.1"},
        {43, 0, "nodeA", "nodeB"},             {44, 0, "nodeB", "nodeA"},
        {45, 0, "10.0.0.1", "10.0.0.2"},       {46, 0, "10.0.0.2", "10.0.0.1"},
        {47, 1, "00:11:22:33:44:01", "00:11:22:33:44:11"}, {48, 1, "00:11:22:33:44:11", "00:11:22:33:44:01"},
    };
    for (const char* machine : {"nodeA", "nodeB"}) {
        SetMachine(machine);  // the name file ends in a line feed
        // nodeA is expected as direction 0 and nodeB as 1. The two answer columns are chosen by
        // the same test.
        const bool host0 = std::strcmp(machine, "nodeA") == 0;
        EXPECT_EQ(HAConfGetHostDirection(), host0 ? 0 : 1) << machine;
        for (const auto& c : cases) {
            // Both machines run the same table, so each failure names the machine and the type.
            SCOPED_TRACE(std::string(machine) + " type " + std::to_string(c.type));
            EXPECT_EQ(Get(c.type, c.index), host0 ? c.onHost0 : c.onHost1);
        }
    }
    // This configuration names host1 only, so no host0 exists to decide the direction.
    WriteTextFile(kHAConfPath, "host1=\"nodeB\"\n");
    // Earlier reads filled the cache. Without removing it, host0 would still come from there
    // instead of from the rewritten file.
    std::filesystem::remove(kHAConfCachePath);
    // Cleared so the two messages checked below can only come from these two calls.
    ClearCapturedSyslog();
    EXPECT_EQ(HAConfGetHostDirection(), -1) << "no host0";
    EXPECT_EQ(Get(43), "<-1>");
    EXPECT_TRUE(SyslogContains(": Failed to get conf host0"));
    EXPECT_TRUE(SyslogContains(": Failed to map virtual conf type 43 to real conf type"));
}

// Indexed types take their index as a suffix, up to 11: type 30 with index 11 gives ha_if11. Type
// 0 with index 5 gives drbd_if with no suffix. Index 12, an all-ones index and a virtual type all
// give result 0 and leave the key empty.
TEST_F(HaConf, KeyNamesAndTypes) {
    struct Case {
        unsigned type, index;
        int result;
        const char* key;
    } cases[] = {
        {0, 5, 1, "drbd_if"}, {29, 0, 1, "lan_num"}, {30, 11, 1, "ha_if11"}, {40, 0, 1, "mac1_0"},
        {30, 12, 0, ""},      {31, static_cast<unsigned>(-1), 0, ""},      {41, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Zero-filled, so a refused call that writes nothing still reads back as the empty string
        // the cases expect.
        char key[kHAConfKeySize] = {};
        EXPECT_EQ(HAConfGetKeyName(c.type, c.index, key), c.result) << c.type << "/" << c.index;
        EXPECT_STREQ(key, c.key);
    }
    // Node types 1 and 2 give virtual types 43 and 44, and 3 and 4 give 7 and 8. Anything else
    // gives 49, which HAConfMapType then refuses.
    const int nodeTypes[][2] = {{1, 43}, {2, 44}, {3, 7}, {4, 8}, {0, 49}, {5, 49}, {-1, 49}};
    for (const auto& [node, conf] : nodeTypes) EXPECT_EQ(HAConfTypeOfNodeType(node), conf) << node;
    // Preset to 99 so the successful map below is seen to overwrite it.
    unsigned real = 99;
    EXPECT_EQ(HAConfMapType(49, &real), 0);
    // A real type maps to itself and returns 1.
    EXPECT_EQ(HAConfMapType(40, &real), 1);
    EXPECT_EQ(real, 40u);

    ClearCapturedSyslog();
    // ha_if12 is present in the file, so its failure below comes from the index limit and not from
    // a missing key.
    WriteTextFile(kHAConfPath, std::string(kPairConf) + "ha_if11=\"eth11\"\nha_if12=\"eth12\"\n");
    EXPECT_EQ(Get(30, 11), "eth11");
    EXPECT_EQ(Get(30, 12), "<-1>");
    EXPECT_EQ(Get(30, -1), "<-1>");
    EXPECT_TRUE(SyslogContains(": Invalid argument"));
    EXPECT_TRUE(SyslogContains(": Failed to get the key of conf type 30, idx 12"));
    // Type 49 is what unknown node types map to, and reading it fails at the mapping step.
    EXPECT_EQ(Get(49), "<-1>");
    EXPECT_TRUE(SyslogContains(": Failed to map conf type 49 to real conf type"));
    // A zero length and a null buffer are each refused with -1.
    char out[4];
    EXPECT_EQ(HAConfGet(7, 0, out, 0), -1);
    EXPECT_EQ(HAConfGet(7, 0, nullptr, 4), -1);
}

// The first read writes the cache as unquoted key=value lines, mode 0644. Later reads are answered
// from the cache even after the file changes.
TEST_F(HaConf, CacheIsFilledOnFirstReadAndAnswersUntilDropped) {
    EXPECT_EQ(Get(HA_CONF_HA_HOSTNAME), "pair");
    EXPECT_EQ(ReadTextFile(kHAConfCachePath), "ha_hostname=pair\n") << "one unquoted line";
    struct stat st {};
    ASSERT_EQ(stat(kHAConfCachePath, &st), 0);
    // Masking with 07777 keeps only the permission and special bits, dropping the file-type bits
    // of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    WriteTextFile(kHAConfPath, std::string(kPairConf) + "ha_hostname=\"changed\"\n");
    EXPECT_EQ(Get(HA_CONF_HA_HOSTNAME), "pair") << "the cache answers";

    // The cluster's key never enters the cache, nor is it taken from there.
    WriteTextFile(kHAConfCachePath, "corosync_key=planted\n");
    // The value comes from the fixture's configuration file. The planted cache line is ignored and
    // left as it was.
    EXPECT_EQ(Get(HA_CONF_COROSYNC_KEY), "secret");
    EXPECT_EQ(ReadTextFile(kHAConfCachePath), "corosync_key=planted\n");

    // A key absent from both the cache and the file fails, and nothing is added to the cache for
    // it.
    EXPECT_EQ(Get(HA_CONF_HA_UNIQUE), "<-1>") << "absent everywhere";
    EXPECT_EQ(ReadTextFile(kHAConfCachePath), "corosync_key=planted\n") << "cache untouched";
}

// Each case makes a cache holding a wrong hostname suspect. Reads must then come from the file,
// and a set must not rewrite the planted cache. The log names the reason the cache was ignored.
TEST_F(HaConf, CachePlantedByOthersIsNeitherBelievedNorWritten) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* why;
    } cases[] = {
        {"another user's", [] { ASSERT_EQ(chown(kHAConfCachePath, 1234, 1234), 0); }, "owned by uid 1234"},
        {"writable by others", [] { ASSERT_EQ(chmod(kHAConfCachePath, 0666), 0); }, "writable by group or others"},
        {"writable by its group", [] { ASSERT_EQ(chmod(kHAConfCachePath, 0664), 0); }, "writable by group or others"},
        {"a link",
         [] {
             // The planted content moves aside and the cache path becomes a symbolic link to it.
             std::filesystem::rename(kHAConfCachePath, "/tmp/target");
             std::filesystem::create_symlink("/tmp/target", kHAConfCachePath);
         },
         "a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain remove at the end of each pass deletes only the link, so the link target is
        // removed here.
        std::filesystem::remove_all("/tmp/target");
        WriteTextFile(kHAConfCachePath, "ha_hostname=evil\n");
        // Starts every case at 0644, so only the case's own plant makes the cache suspect.
        ASSERT_EQ(chmod(kHAConfCachePath, 0644), 0);
        c.plant();
        ClearCapturedSyslog();
        // "pair" comes from the file; "evil" would mean the planted cache was believed.
        EXPECT_EQ(Get(HA_CONF_HA_HOSTNAME), "pair");
        // The set must still succeed on the configuration file while the suspect cache stays as
        // planted.
        EXPECT_EQ(HAConfSet(HA_CONF_HA_GATEWAY, 0, "10.0.0.254"), 0);
        EXPECT_EQ(ReadTextFile(kHAConfCachePath), "ha_hostname=evil\n");
        // The log line carries the cache path /tmp/.ha.conf and the case's reason.
        EXPECT_TRUE(SyslogContains(std::string("Ignoring /tmp/.ha.conf: ") + c.why));
        std::filesystem::remove(kHAConfCachePath);
    }
}

// 1023 characters is the longest value returned, and one more makes the read fail. A buffer of 5
// keeps 4 characters plus the terminator.
TEST_F(HaConf, ValueLengthsAndCuts) {
    const std::string longest(1023, 'v');
    // Both keys sit in one file, so the two outcomes differ only by length.
    WriteTextFile(kHAConfPath, "ha_unique=" + longest + "\nha_model=" + longest + "w\n");
    EXPECT_EQ(Get(HA_CONF_HA_UNIQUE), longest);
    EXPECT_EQ(Get(HA_CONF_HA_MODEL), "<-1>") << "1024 characters do not fit";
    EXPECT_EQ(Get(HA_CONF_HA_UNIQUE, 0, 5), "vvvv");
}

// One byte of len is always kept for the terminator. With 31 characters, len 30 keeps 29, 31 keeps
// 30 and 32 keeps all 31. The byte at out[len] is never written.
TEST_F(HaConf, CustomSerialIsAlwaysTerminated) {
    const std::string serial = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";  // 31 characters
    ASSERT_EQ(serial.size(), 31u);
    WriteTextFile(kHAConfPath, "ha_sn_custom=\"" + serial + "\"\n");
    struct Case {
        int len;
        size_t kept;
    } cases[] = {{30, 29}, {31, 30}, {32, 31}};
    for (const auto& c : cases) {
        char out[40];
        // Filled with x, so a write past len or a missing terminator shows.
        std::memset(out, 'x', sizeof out);
        ASSERT_EQ(HAConfGet(HA_CONF_HA_SN_CUSTOM, 0, out, c.len), 0);
        EXPECT_EQ(std::string(out), serial.substr(0, c.kept)) << c.len;
        EXPECT_EQ(out[c.len], 'x') << "nothing past len";
    }
    // Drops the cache so the shorter serial written next is read from the file.
    std::filesystem::remove(kHAConfCachePath);
    WriteTextFile(kHAConfPath, "ha_sn_custom=\"ABC\"\n");
    char out[40];
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(HAConfGet(HA_CONF_HA_SN_CUSTOM, 0, out, 31), 0);
    // Reading all 31 bytes shows the whole field up to len is written. The tail after "ABC" is
    // zeroed rather than left as x.
    EXPECT_EQ(std::string(out, 31), std::string("ABC") + std::string(28, '\0')) << "a zero-padded field";
}

// A set rewrites the configuration file and then the cache. On host0, the remote host type lands
// on host1.
TEST_F(HaConf, SetWritesTheConfigurationThenTheCache) {
    EXPECT_EQ(HAConfSet(HA_CONF_REMOTE_HOST, 0, "nodeC"), 0);
    EXPECT_NE(ReadTextFile(kHAConfPath).find("host1=\"nodeC\"\n"), std::string::npos) << "on host0 the peer is host1";
    // The set value enters the cache quoted, unlike the unquoted form that a read stores.
    EXPECT_EQ(ReadTextFile(kHAConfCachePath), "host0=nodeA\nhost1=\"nodeC\"\n");
    EXPECT_EQ(Get(HA_CONF_HOST1), "nodeC");
    EXPECT_EQ(HAConfSet(HA_CONF_COROSYNC_KEY, 0, "other"), 0);
    // The cluster key is written to the file only, never to the cache.
    EXPECT_EQ(ReadTextFile(kHAConfCachePath).find("corosync_key"), std::string::npos);

    // Snapshots of both files: every refused set below must leave them byte for byte unchanged.
    const std::string conf = ReadTextFile(kHAConfPath);
    const std::string cache = ReadTextFile(kHAConfCachePath);
    ClearCapturedSyslog();
    // A line feed or carriage return could start a forged key line, so values containing either
    // are refused, even a lone line feed.
    for (const char* value : {"x\nha_sn=forged", "x\rha_sn=forged", "\n"}) {
        EXPECT_EQ(HAConfSet(HA_CONF_HA_HOSTNAME, 0, value), -1);
    }
    EXPECT_EQ(HAConfSet(HA_CONF_HA_HOSTNAME, 0, nullptr), -1);
    // 11 is the last index, so index 12 is refused.
    EXPECT_EQ(HAConfSet(HA_CONF_HA_IF, 12, "eth12"), -1);
    EXPECT_EQ(ReadTextFile(kHAConfPath), conf);
    EXPECT_EQ(ReadTextFile(kHAConfCachePath), cache);
    EXPECT_TRUE(SyslogContains(": Invalid argument"));
}

// If the cache cannot be rewritten after a set, it is removed so reads fall back to the file. If
// it cannot be removed either, the set returns -1 even though the file has already changed.
TEST_F(HaConf, SetDropsACacheItCannotWrite) {
    EXPECT_EQ(Get(HA_CONF_HA_HOSTNAME), "pair");
    // The hostname file and the cache are copied back into the stuck /tmp, so both exist when the
    // set runs.
    const std::string hostnameFile = ReadTextFile(kHAHostnameOriginal);
    const std::string cache = ReadTextFile(kHAConfCachePath);
    zelm::test::MountStuckDir("/tmp", {{".ha.conf", cache}, {".ha.hostname.original", hostnameFile}},
                              zelm::test::Stuck::kFull);
    ClearCapturedSyslog();
    EXPECT_EQ(HAConfSet(HA_CONF_HA_HOSTNAME, 0, "renamed"), 0);
    EXPECT_FALSE(Exists(kHAConfCachePath)) << "a stale cache would keep answering";
    // The failed cache write is logged by its key name.
    EXPECT_TRUE(SyslogContains(": Failed to set key: ha_hostname"));
    // With the cache gone, the new value is read from the file.
    EXPECT_EQ(Get(HA_CONF_HA_HOSTNAME), "renamed");

    // A read-only /tmp holding the stale cache: it can be neither rewritten nor removed.
    zelm::test::MountStuckDir("/tmp", {{".ha.conf", cache}}, zelm::test::Stuck::kReadOnly);
    EXPECT_EQ(HAConfSet(HA_CONF_HA_HOSTNAME, 0, "again"), -1) << "the stale cache could not be removed";
    // The file is rewritten anyway, so -1 here does not mean nothing changed.
    EXPECT_NE(ReadTextFile(kHAConfPath).find("ha_hostname=\"again\""), std::string::npos);
    // Restores the real /tmp for later tests.
    zelm::test::UnmountBelow("/tmp");
}

// Fields whose key is absent keep their old bytes. A file with no known key fails the whole load.
TEST_F(HaConf, LoadAllKeepsFieldsWhoseKeyIsAbsent) {
    WriteTextFile(kHAConfPath, "lan_num=\"2\"\n");
    HAConfInfo record;
    // Every byte is set to z, so any field the load writes differs from the copy.
    std::memset(&record, 'z', sizeof record);
    HAConfInfo before = record;
    ClearCapturedSyslog();
    ASSERT_EQ(HAConfLoadAll(&record), 0);
    // The only expected change: lan_num becomes "2" with its terminator, 2 bytes.
    std::memcpy(before.lan_num, "2", 2);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "only lan_num changed";
    // Exact counts of debug and error lines from conf.cpp, so any change in how absent keys are
    // logged shows here.
    EXPECT_EQ(CountLines("[HA-DEBUG] conf.cpp:"), 29);
    EXPECT_EQ(CountLines("[HA-ERROR] conf.cpp:"), 11 * 12);
    EXPECT_TRUE(SyslogContains(": There is no key:mac1_11"));

    // With no known key at all, the load fails.
    WriteTextFile(kHAConfPath, "other=1\n");
    EXPECT_EQ(HAConfLoadAll(&record), -1);
    EXPECT_EQ(HAConfLoadAll(nullptr), -1);
}

// Values longer than a field keep one character less than its width, plus a terminator. maxdisks0
// keeps 3 of 5 characters and sn1 keeps 15 of 17, while "true" fits whole.
TEST_F(HaConf, LoadAllCutsToTheFieldWidth) {
    WriteTextFile(kHAConfPath, "maxdisks0=\"12345\"\nha_if_enabled11=\"true\"\nsn1=\"0123456789ABCDEFG\"\n");
    HAConfInfo record{};
    ASSERT_EQ(HAConfLoadAll(&record), 0);
    EXPECT_STREQ(record.maxdisks0, "123");
    EXPECT_STREQ(record.ha_if_enabled[11], "true");
    EXPECT_STREQ(record.sn1, "0123456789ABCDE");
}

// Save writes every field as a key="value" line, empty fields included. The cluster key keeps the
// value the file already had.
TEST_F(HaConf, SaveAllWritesEveryFieldButTheClusterKey) {
    HAConfInfo record{};
    ASSERT_EQ(HAConfLoadAll(&record), 0);
    // host1 and the last ha_bond_ip index change. The cluster key is changed too, to show the save
    // does not write it.
    std::strcpy(record.host1, "nodeB2");
    std::strcpy(record.corosync_key, "leaked");
    std::strcpy(record.ha_bond_ip[11], "10.1.1.1");
    ASSERT_EQ(HAConfSaveAll(&record), 0);
    const std::string conf = ReadTextFile(kHAConfPath);
    EXPECT_NE(conf.find("host1=\"nodeB2\"\n"), std::string::npos);
    EXPECT_NE(conf.find("corosync_key=\"secret\"\n"), std::string::npos);
    EXPECT_NE(conf.find("ha_bond_ip11=\"10.1.1.1\"\n"), std::string::npos);
    // An empty field is still written, as an empty quoted value.
    EXPECT_NE(conf.find("begin_time=\"\"\n"), std::string::npos);

    // Each case spoils one copy of the loaded record. The save must fail and leave the file as the
    // first save wrote it.
    struct Case {
        const char* name;
        std::function<void(HAConfInfo&)> spoil;
    } refused[] = {
        {"no NUL within the width", [](HAConfInfo& r) { std::memset(r.host0, 'a', sizeof r.host0); }},
        {"a line feed", [](HAConfInfo& r) { std::strcpy(r.ha_hostname, "x\nha_sn=forged"); }},
        {"a carriage return", [](HAConfInfo& r) { std::strcpy(r.mac1_[3], "x\r"); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so one spoil does not carry into the next.
        HAConfInfo spoilt = record;
        c.spoil(spoilt);
        EXPECT_EQ(HAConfSaveAll(&spoilt), -1);
        EXPECT_EQ(ReadTextFile(kHAConfPath), conf);
    }
    EXPECT_EQ(HAConfSaveAll(nullptr), -1);
}

// Reset copies the default file's content but keeps the live file's owner, group and mode. With no
// default, it keeps every line and key and empties each value.
TEST_F(HaConf, ResetCopiesTheDefaultKeepingOwnerAndMode) {
    WriteTextFile(kHAConfDefaultPath, "host0=\"\"\nlan_num=\"1\"\n");
    // A uid and gid that differ show that each is kept separately.
    ASSERT_EQ(chown(kHAConfPath, 1234, 1235), 0);
    ASSERT_EQ(chmod(kHAConfPath, 0640), 0);
    ASSERT_EQ(HAConfReset(), 0);
    EXPECT_EQ(ReadTextFile(kHAConfPath), "host0=\"\"\nlan_num=\"1\"\n");
    struct stat st {};
    ASSERT_EQ(stat(kHAConfPath, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1235u);

    std::filesystem::remove(kHAConfDefaultPath);
    // A comment, a quoted value and an unquoted value show how reset treats each kind of line.
    WriteTextFile(kHAConfPath, "# kept\nhost0=\"nodeA\"\nlan_num=2\n");
    ASSERT_EQ(HAConfReset(), 0);
    EXPECT_EQ(ReadTextFile(kHAConfPath), "# kept\nhost0=\"\"\nlan_num=\"\"\n") << "keys stay, values go";
}

// Each writer changes host1 to "nodeZ" (or, for the reset without default, empties it).
struct Writer {
    const char* name;
    std::function<int()> write;
    // The host1 value expected afterwards, read back through the fixture's Get.
    const char* host1After;
};

// Each writer starts from a fresh fixture with the cache filled by two reads. It must succeed and
// remove the cache, so the next read sees the written value.
TEST_F(HaConf, WritersDropTheCache) {
    const Writer writers[] = {
        {"save all", [] {
             HAConfInfo record{};
             // Loads the pair first, so the save writes it back with only host1 changed.
             HAConfLoadAll(&record);
             std::strcpy(record.host1, "nodeZ");
             return HAConfSaveAll(&record);
         }, "nodeZ"},
        {"reset to the default", [] {
             WriteTextFile(kHAConfDefaultPath, "host1=\"nodeZ\"\n");
             return HAConfReset();
         }, "nodeZ"},
        {"reset without default", [] { return HAConfReset(); }, ""},
        {"hash commit", [] {
             // HAConfHashSet takes the hash's address, while HAConfHashCommit takes the hash
             // itself.
             platform::SzHashPtr hash(KWORCSzHashAlloc(0));
             if (HAConfHashSet(hash.Address(), HA_CONF_HOST1, "nodeZ", 0) != 0) return -1;
             return HAConfHashCommit(hash.Get());
         }, "nodeZ"},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        // Runs the fixture's set-up again, so each writer starts from the pair's files.
        SetUp();
        // These two reads fill the cache that the writer must then drop.
        EXPECT_EQ(Get(HA_CONF_HOST1), "nodeB");
        EXPECT_EQ(Get(HA_CONF_HOST0), "nodeA");
        ASSERT_EQ(w.write(), 0);
        EXPECT_FALSE(Exists(kHAConfCachePath));
        EXPECT_EQ(Get(HA_CONF_HOST1), w.host1After);
    }
}

// A null or empty hash, a virtual type, a null value, a line feed in the value, and indexes -1 and
// 12 are all refused. None of them adds an entry.
TEST_F(HaConf, HashSetRefusesWhatCannotBeWritten) {
    platform::SzHashPtr hash(KWORCSzHashAlloc(0));
    KWORSZHASH* none = nullptr;
    ClearCapturedSyslog();
    EXPECT_EQ(HAConfHashSet(nullptr, HA_CONF_HOST0, "a", 0), -1);
    EXPECT_EQ(HAConfHashSet(&none, HA_CONF_HOST0, "a", 0), -1);
    EXPECT_EQ(HAConfHashSet(hash.Address(), 41, "a", 0), -1);
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HOST0, nullptr, 0), -1);
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HOST0, "a\nb=c", 0), -1);
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HA_IP, "a", -1), -1);
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HA_IP, "a", 12), -1);
    EXPECT_TRUE(SyslogContains(": Invalid index: 12"));
    // The refused calls left the hash empty.
    EXPECT_EQ(hash->nEntry, 0);
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HA_IP, "10.0.0.9", 11), 0);
    // A single-key type ignores its index, so 7 is accepted.
    EXPECT_EQ(HAConfHashSet(hash.Address(), HA_CONF_HOST0, "nodeA", 7), 0) << "no index for a single key";
    ASSERT_EQ(HAConfHashCommit(hash.Get()), 0);
    EXPECT_NE(ReadTextFile(kHAConfPath).find("ha_ip11=\"10.0.0.9\"\n"), std::string::npos);
    EXPECT_EQ(HAConfHashCommit(nullptr), -1);
}

// On a full or read-only configuration directory, every writer returns -1. The file stays intact,
// and no new entry appears in the directory.
TEST_F(HaConf, RewritesThatCannotFinishLeaveTheFileWhole) {
    const Writer writers[] = {
        {"set", [] { return HAConfSet(HA_CONF_HOST1, 0, "nodeZ"); }, nullptr},
        {"save all", [] {
             HAConfInfo record{};
             return HAConfSaveAll(&record);
         }, nullptr},
        {"reset to the default", [] {
             WriteTextFile(kHAConfDefaultPath, "host1=\"nodeZ\"\n");
             return HAConfReset();
         }, nullptr},
        {"reset without default", [] {
             std::filesystem::remove(kHAConfDefaultPath);
             return HAConfReset();
         }, nullptr},
        {"hash commit", [] {
             platform::SzHashPtr hash(KWORCSzHashAlloc(0));
             HAConfHashSet(hash.Address(), HA_CONF_HOST1, "nodeZ", 0);
             return HAConfHashCommit(hash.Get());
         }, nullptr},
    };
    for (const auto how : {zelm::test::Stuck::kFull, zelm::test::Stuck::kReadOnly}) {
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.name) + (how == zelm::test::Stuck::kFull ? " on a full disk" : " read-only"));
            // A fresh stuck directory holding only the pair's configuration, for each writer and
            // each way of being stuck.
            zelm::test::MountStuckDir(zelm::test::kHaConfDir, {{"ha.conf", kPairConf}}, how);
            // The entries before the write, so a temporary file left behind by the rewrite shows
            // as a difference.
            const auto names = zelm::test::NamesIn(zelm::test::kHaConfDir);
            EXPECT_EQ(w.write(), -1);
            EXPECT_EQ(ReadTextFile(kHAConfPath), kPairConf);
            EXPECT_EQ(zelm::test::NamesIn(zelm::test::kHaConfDir), names) << "no temporary file left";
        }
    }
    zelm::test::UnmountBelow(zelm::test::kHaConfDir);
}

// Without the custom flag, ha_sn in the configuration wins over the kernel file. With the flag,
// the custom kernel file is used even when ha_sn is present. A serial that does not fit zeroes all
// len bytes, sets ERR_BAD_PARAMETER and still returns 0. The kernel's trailing line feed is
// dropped: "KSERIAL8" needs len 9.
TEST_F(HaConf, SerialNumbersFromTheConfigurationOrTheKernel) {
    constexpr char kKernel[] = "/proc/sys/kernel/zelm_serial";
    constexpr char kKernelCustom[] = "/proc/sys/kernel/zelm_custom_serial";
    struct Case {
        const char* name;
        const char* conf;
        const char* kernel;  // nullptr: no file
        int custom;
        unsigned len;
        int result;
        std::string out;  // all `len` bytes
        int error;
    } cases[] = {
        {"configuration first", "ha_sn=\"SN0001\"\n", "KERNEL\n", 0, 8, 0, std::string("SN0001\0x", 8), ERR_NONE},
        {"configuration value does not fit", "ha_sn=\"SN0001\"\n", "KERNEL\n", 0, 6, 0, std::string(6, '\0'),
         ERR_BAD_PARAMETER},
        {"custom of 31 at len 31 does not fit", "ha_sn_custom=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\"\n", nullptr, 1,
         31, 0, std::string(31, '\0'), ERR_BAD_PARAMETER},
        {"kernel without its line feed", "", "KSERIAL8\n", 0, 9, 0, std::string("KSERIAL8\0", 9), ERR_NONE},
        {"kernel serial does not fit", "", "KSERIAL8\n", 0, 8, 0, std::string(8, '\0'), ERR_BAD_PARAMETER},
        {"custom kernel serial", "ha_sn=\"SN0001\"\n", "CUSTOM\n", 1, 7, 0, std::string("CUSTOM\0", 7), ERR_NONE},
        {"no serial anywhere", "", nullptr, 0, 4, -1, "xxxx", ERR_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no cache and no kernel files, so only its own sources are seen.
        std::filesystem::remove(kHAConfCachePath);
        std::filesystem::remove(kKernel);
        std::filesystem::remove(kKernelCustom);
        WriteTextFile(kHAConfPath, c.conf);
        // The kernel text goes to the custom file when the case asks for the custom serial.
        if (c.kernel != nullptr) WriteTextFile(c.custom != 0 ? kKernelCustom : kKernel, c.kernel);
        std::string out(c.len, 'x');
        // Resets the error code, so the error checked is the one this case set.
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(HAGetSn(c.custom, out.data(), c.len), c.result);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(KWORCErrGet(), c.error);
    }
    ClearCapturedSyslog();
    char out[4];
    EXPECT_EQ(HAGetSn(0, nullptr, 4), -1);
    EXPECT_EQ(HAGetSn(0, out, 0), -1);
    // The last case left an empty configuration and no kernel file, so even a valid buffer fails.
    EXPECT_EQ(HAGetSn(0, out, sizeof out), -1);
    EXPECT_TRUE(SyslogContains("[HA-ERROR] ha_get_sn.cpp:"));
    EXPECT_TRUE(SyslogContains(": Failed to get HA serial number from conf."));
    EXPECT_TRUE(SyslogContains(": Failed to get serial number"));
}

}  // namespace
