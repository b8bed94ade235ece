// Serial numbers and cluster-storage membership, laid out by the simulated
// appliance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/serial.h"
#include "sim/appliance/identity.h"
#include "support/sim.h"

namespace {

using sim::FileSpec;
using zelm::test::ClearCapturedSyslog;
using zelm::test::SyslogContains;

// The buffer is prefilled with '#'; any byte from the given size on that is no longer '#' was
// written past the size.
constexpr int kGuardBytes = 64;
constexpr char kGuard = '#';

// Ties a getter to the sim::SerialSpec field holding its file and to the codes it records when
// that file can't be opened or read. The kernel and custom getters record ERR_NONE for both; the
// alternative getter records its own codes.
struct SerialGetter {
    const char* name;
    int (*get)(char*, int);
    // A pointer to member, so one table of cases can be laid out into whichever source the getter
    // reads.
    FileSpec sim::SerialSpec::*source;
    int openFailedCode;  // recorded when the source cannot be opened
    int readFailedCode;  // ... or read
};

const SerialGetter kGetters[] = {
    {"kernel serial", ZELMSerialNumberGet, &sim::SerialSpec::serial, ERR_NONE, ERR_NONE},
    {"custom serial", ZELMCustomSerialNumberGet, &sim::SerialSpec::customSerial, ERR_NONE, ERR_NONE},
    {"alternative serial", ZELMDvyxSerialNumberGet, &sim::SerialSpec::dvyxSerial, ERR_OPEN_FAILED, ERR_READ_FAILED},
};

// kZeroed means the call returns 0 but fills the whole size with zeros and records
// ERR_BAD_PARAMETER. The two failure outcomes return -1 with the getter's own code.
enum class Expect { kValue, kZeroed, kOpenFailed, kReadFailed };

struct SerialCase {
    const char* name;
    FileSpec source;
    int size;
    Expect expect;
    const char* value;  // kValue
};

const std::string k40 = "0123456789abcdefghijABCDEFGHIJklmnopqrst";

// At most 35 characters are kept, one newline at the end is dropped, and the text stops at a zero
// byte. What remains must fit with its terminator. Size 11 holds AB12CD34EF plus the terminator,
// but size 10 zeroes the buffer. The forty characters become 35, which fit in 36 but not in 35.
const SerialCase kSerialCases[] = {
    {"ten and a newline, size 11", FileSpec::Text("AB12CD34EF\n"), 11, Expect::kValue, "AB12CD34EF"},
    {"ten and a newline, size 10", FileSpec::Text("AB12CD34EF\n"), 10, Expect::kZeroed, nullptr},
    {"forty characters", FileSpec::Text(k40), 40, Expect::kValue, "0123456789abcdefghijABCDEFGHIJklmno"},
    {"forty, cut to 35 that fit in 36", FileSpec::Text(k40), 36, Expect::kValue, "0123456789abcdefghijABCDEFGHIJklmno"},
    {"forty, cut to 35 that do not fit in 35", FileSpec::Text(k40), 35, Expect::kZeroed, nullptr},
    {"empty", FileSpec::Text(""), 8, Expect::kValue, ""},
    {"only one newline removed", FileSpec::Text("S1\n\n"), 8, Expect::kValue, "S1\n"},
    {"up to the first zero byte", FileSpec::Text(std::string("S1\0S2", 5)), 8, Expect::kValue, "S1"},
    {"missing", FileSpec::Absent(), 8, Expect::kOpenFailed, nullptr},
    {"a directory", FileSpec::Directory(), 8, Expect::kReadFailed, nullptr},
};

TEST(Serial, EverySourceReadsTheSameWayAndNeverWritesPastTheSize) {
    for (const SerialGetter& getter : kGetters) {
        for (const SerialCase& c : kSerialCases) {
            SCOPED_TRACE(std::string(getter.name) + ": " + c.name);
            sim::SerialSpec spec;
            // Only this getter's source is set; the other fields keep their defaults.
            spec.*getter.source = c.source;
            ASSERT_EQ(sim::LayOutSerials(spec), "");
            char buffer[kGuardBytes];
            std::memset(buffer, kGuard, sizeof buffer);
            KWORCErrSet(ERR_NONE, nullptr, 0);
            const int result = getter.get(buffer, c.size);
            // The guards must survive in every outcome, the zeroed one included.
            for (int i = c.size; i < kGuardBytes; ++i) ASSERT_EQ(buffer[i], kGuard) << "written at " << i;
            switch (c.expect) {
                case Expect::kValue:
                    EXPECT_EQ(result, 0);
                    EXPECT_STREQ(buffer, c.value);
                    EXPECT_EQ(KWORCErrGet(), ERR_NONE);
                    break;
                case Expect::kZeroed:
                    EXPECT_EQ(result, 0);
                    // The whole requested size must be zero, not just the first byte.
                    EXPECT_EQ(std::string(buffer, static_cast<size_t>(c.size)), std::string(c.size, '\0'));
                    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
                    break;
                case Expect::kOpenFailed:
                case Expect::kReadFailed:
                    EXPECT_EQ(result, -1);
                    EXPECT_EQ(KWORCErrGet(),
                              c.expect == Expect::kOpenFailed ? getter.openFailedCode : getter.readFailedCode);
                    break;
            }
        }
    }
}

// A null buffer, size 0 and size -1 each give -1 and ERR_BAD_PARAMETER from every getter. The
// checks are also logged to syslog, where the alternative getter's lines carry its own function
// name.
TEST(Serial, BadArgumentsAndAnUnknownSource) {
    ASSERT_EQ(sim::LayOutSerials({FileSpec::Text("S1\n"), FileSpec::Text("C1\n"), FileSpec::Text("D1\n")}), "");
    char buffer[8] = {};
    for (const SerialGetter& getter : kGetters) {
        SCOPED_TRACE(getter.name);
        for (auto [out, size] : {std::pair<char*, int>{nullptr, 8}, {buffer, 0}, {buffer, -1}}) {
            KWORCErrSet(ERR_NONE, nullptr, 0);
            EXPECT_EQ(getter.get(out, size), -1);
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        }
    }
    EXPECT_TRUE(SyslogContains("zelmdvyx_get_serial_number:")) << "the alternative getter names its source";
    EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != szSerial)=[0]"));
    EXPECT_TRUE(SyslogContains("Invaild Argument (0 < cbSize)=[0]"));

    KWORCErrSet(ERR_NONE, nullptr, 0);
    // With S1, C1 and D1 laid out, index 1 reads C1, and index 2 returns -1 without recording an
    // error.
    EXPECT_EQ(ZELMSerialNumberRead(buffer, sizeof buffer, 2), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_NONE);
    EXPECT_EQ(ZELMSerialNumberRead(buffer, sizeof buffer, 1), 0);
    EXPECT_STREQ(buffer, "C1");
    EXPECT_EQ(ZELMIsDvyx(), 0);
}

// Every cluster-storage query for one machine.
struct ClusterAnswers {
    // One field per query, in AskAll's order, so a case's expected answers read as one row.
    int role, joinedRole, idGet, hasBit4, storageNode;
    bool operator==(const ClusterAnswers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ClusterAnswers& a) {
    return out << "{role " << a.role << ", joined " << a.joinedRole << ", id " << a.idGet << ", has4 " << a.hasBit4
               << ", node " << a.storageNode << "}";
}

// The id query gets 64 bytes, the smallest size it accepts.
ClusterAnswers AskAll() {
    char id[64];
    return {ZELMGlusterRoleGet(), ZELMGlusterJoinedRoleGet(), ZELMGlusterIdGet(id, sizeof id), ZELMGlusterRoleHas(4),
            ZELMGlusterIsStorageNode()};
}

TEST(ClusterStorage, EveryQueryOverTheMachinesMembership) {
    constexpr char kId[] = "cluster-7";  // read back as length + 1 = 10
    // Roles 0 and 16 read as no role, and an eight-character role text fails every query with -1.
    // The joined role and the id need the join text "yes" in any letter case plus a nonempty id;
    // otherwise only the role is answered. Role 6 has bit 4 and role 3 does not; role 3 counts as
    // a storage node and role 6 does not.
    struct Case {
        const char* name;
        sim::ClusterStorageSpec spec;
        ClusterAnswers answers;
    } cases[] = {
        {"no storage configuration", {"yes", false, kId, "3"}, {0, 0, 0, 0, 0}},
        {"joined storage node, role 3", {"yes", true, kId, "3"}, {3, 3, 10, 0, 1}},
        {"joined in another letter case, role 6", {"YeS", true, kId, "6"}, {6, 6, 10, 1, 0}},
        {"role 16 is none", {"yes", true, kId, "16"}, {0, 0, 0, 0, 0}},
        {"role 0 is none", {"yes", true, kId, "0"}, {0, 0, 0, 0, 0}},
        {"not joined", {"no", true, kId, "3"}, {3, 0, 0, 0, 0}},
        {"join key absent", {std::nullopt, true, kId, "3"}, {3, 0, 0, 0, 0}},
        {"joined without a cluster id", {"yes", true, std::nullopt, "3"}, {3, 0, 0, 0, 0}},
        {"joined with an empty cluster id", {"yes", true, "", "3"}, {3, 0, 0, 0, 0}},
        {"no role", {"yes", true, kId, std::nullopt}, {0, 0, 0, 0, 0}},
        {"a role too long for 8 bytes", {"yes", true, kId, "12345678"}, {-1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sim::LayOutClusterStorage(c.spec), "") << c.name;
        EXPECT_EQ(AskAll(), c.answers) << c.name;
    }
}

// Joined with a role, the id goes into a buffer zeroed first, and the call returns length plus
// one. A buffer under 64 bytes or a null one gives -1 and a Bad Parameter log line. When not
// joined the call returns 0 before looking at the buffer.
TEST(ClusterStorage, IdNeedsSixtyFourBytesOnlyWhenJoinedWithARole) {
    ASSERT_EQ(sim::LayOutClusterStorage({"yes", true, "cluster-7", "1"}), "");
    char id[64];
    std::memset(id, kGuard, sizeof id);
    EXPECT_EQ(ZELMGlusterIdGet(id, sizeof id), 10);
    EXPECT_STREQ(id, "cluster-7");
    EXPECT_EQ(std::string(id + 10, sizeof id - 10), std::string(sizeof id - 10, '\0')) << "zero-filled first";

    ClearCapturedSyslog();
    char small[32];
    EXPECT_EQ(ZELMGlusterIdGet(small, sizeof small), -1);
    EXPECT_EQ(ZELMGlusterIdGet(nullptr, 64), -1);
    EXPECT_TRUE(SyslogContains("zelmglusterfs_int:"));
    EXPECT_TRUE(SyslogContains("Bad Parameter"));

    ASSERT_EQ(sim::LayOutClusterStorage({"no", true, "cluster-7", "1"}), "");
    EXPECT_EQ(ZELMGlusterIdGet(nullptr, 0), 0) << "not joined: the buffer is not looked at";
}

// Each argument is checked before any output is written. A null buffer of size 0 instead returns
// the size the value needs: 10 for cluster-7, terminator included. An unknown key returns 0, and
// with no configuration file the buffer stays untouched.
TEST(ClusterStorage, ConfGetChecksItsArgumentsBeforeWriting) {
    ASSERT_EQ(sim::LayOutClusterStorage({"yes", true, "cluster-7", "1"}), "");
    char value[16];
    ClearCapturedSyslog();
    EXPECT_EQ(ZELMGlusterConfGet(nullptr, value, sizeof value), -1);
    EXPECT_EQ(ZELMGlusterConfGet("role", nullptr, 16), -1);
    EXPECT_EQ(ZELMGlusterConfGet("role", value, -1), -1);
    EXPECT_TRUE(SyslogContains("Bad Parameter"));
    EXPECT_EQ(ZELMGlusterConfGet("gluster_id", nullptr, 0), 10) << "a NULL buffer of size 0 measures";
    EXPECT_EQ(ZELMGlusterConfGet("missing", value, sizeof value), 0);

    ASSERT_EQ(sim::LayOutClusterStorage({"yes", false, std::nullopt, std::nullopt}), "");
    std::memset(value, kGuard, sizeof value);
    EXPECT_EQ(ZELMGlusterConfGet("role", value, sizeof value), 0);
    EXPECT_EQ(std::string(value, sizeof value), std::string(sizeof value, kGuard)) << "no file: output untouched";
}

}  // namespace
