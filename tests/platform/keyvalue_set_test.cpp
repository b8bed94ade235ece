// Setting single keys: the rewritten content byte for byte, the refusals
// that keep a value from injecting lines, and what happens to the file when
// a rewrite cannot be done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keyvalue_fixture.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"
#include "sim/devices/control.h"
#include "support/sim.h"

namespace {

using zelm::test::KeyValueTest;
using zelm::test::ReadTextFile;
using zelm::test::StatOf;
using zelm::test::WriteTextFile;

// Every test writes the same set.conf, which the base fixture removes together with the rest of
// /tmp/kv before each test.
class SetKeyValue : public KeyValueTest {
protected:
    const std::string path_ = PathOf("set.conf");
};

// umask can only be read by setting it, so the mask is set to 0 and restored at once; in between,
// files created by this process would get no mask.
mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// format null selects the setter's default line format; after is the file's full expected content.
struct SetCase {
    const char* name;
    std::optional<std::string> before;  // none: the file does not exist
    const char* key;
    std::string value;
    const char* format;
    std::string after;
};

// The first line with the key keeps its key field bytes and gets the new value ("  name = old"
// becomes "  name =new"); later lines with the key are dropped; without a match the line is
// appended, after adding a newline to a last line that lacks one. The rewritten line ends in "\n"
// even where the old one ended in CRLF.
TEST_F(SetKeyValue, RewritesTheFirstLineDropsTheOthersOrAppends) {
    const std::string longLine = "long=" + std::string(10000, 'l') + "\n";
    const std::string longValue(10000, 'v');
    const SetCase cases[] = {
        {"missing file", std::nullopt, "k", "v", nullptr, "k=v\n"},
        {"empty file", "", "k", "v", nullptr, "k=v\n"},
        {"replaces in place", "a=1\nk=old\nb=2\n", "k", "new", nullptr, "a=1\nk=new\nb=2\n"},
        {"keeps the key's own spacing", "  name = old\n", "name", "new", nullptr, "  name =new\n"},
        {"keeps the key's quoting", "\"k\" = old\n", "k", "v", nullptr, "\"k\" =v\n"},
        {"drops later lines of the key", "k=1\nx=2\nk=3\n", "k", "v", nullptr, "k=v\nx=2\n"},
        {"line without equals sign", "x=1\nkey\ny=2\n", "key", "value", nullptr, "x=1\nkey=value\ny=2\n"},
        {"last line without equals or newline", "key", "key", "value", nullptr, "key=value\n"},
        {"appends after a last line without newline", "a=1", "k", "v", nullptr, "a=1\nk=v\n"},
        {"comments, sections and blanks stay", "[s]\n; k=c\n\n# k=c\nk=1\n", "k", "2", nullptr,
         "[s]\n; k=c\n\n# k=c\nk=2\n"},
        {"leading equals signs stay with the key", "=k=old\n", "k", "v", nullptr, "=k=v\n"},
        {"caller's format", "k=old\n", "k", "v v", "%s=\"%s\"\n", "k=\"v v\"\n"},
        {"percent signs in the format", "", "k", "v", "%%%s=%s\n", "%k=v\n"},
        {"CRLF lines of other keys stay", "a=1\r\nk=1\r\n", "k", "v", nullptr, "a=1\r\nk=v\n"},
        {"zero bytes in other lines stay", std::string("x=\0y\nk=1\n", 9), "k", "v", nullptr,
         std::string("x=\0y\nk=v\n", 9)},
        {"long lines stay whole", longLine + "k=1\n", "k", "2", nullptr, longLine + "k=2\n"},
        {"long appended lines are not cut", "a=1\n", "k", longValue, nullptr, "a=1\nk=" + longValue + "\n"},
        {"empty value", "k=1\n", "k", "", nullptr, "k=\n"},
        {"value with equals and quotes", "", "k", "a=\"b\"", nullptr, "k=a=\"b\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time so rows whose before is empty-optional really start without a file.
        std::filesystem::remove(path_);
        if (c.before) WriteTextFile(path_, *c.before);
        EXPECT_EQ(KWORCFileSetKeyValue(path_.c_str(), c.key, c.value.c_str(), c.format), 1);
        EXPECT_EQ(ReadTextFile(path_), c.after);
        // The rewrite must not leave a second name behind in the directory.
        EXPECT_EQ(DirNames(), std::vector<std::string>{"set.conf"}) << "no temporary file is left";
    }
}

TEST_F(SetKeyValue, WhatIsSetReadsBack) {
    const char* values[] = {"plain", " padded ", "with=equals", "\"quoted\"", "#hash", ""};
    for (const char* value : values) {
        ASSERT_EQ(KWORCFileSetKeyValue(path_.c_str(), "key", value, nullptr), 1);
        char buf[32] = {};
        const int got = KWORCFileGetKeyValue(path_.c_str(), "key", buf, sizeof buf, 0);
        std::string expected = value;
        char trimmed[32];
        // The expected value is the written one after KWORCStrTrimSpace; all values fit the
        // 32-byte buffers.
        KWORCStrTrimSpace(expected.data(), trimmed);
        if (*value == '\0') {
            // Writing "" succeeds, but the getter returns 0 for it.
            EXPECT_EQ(got, 0) << "an empty value reads as absent";
        } else {
            EXPECT_STREQ(buf, trimmed) << value;
        }
    }
}

TEST_F(SetKeyValue, NewFileGetsTheProcessOwnerAndTheDefaultMode) {
    ASSERT_EQ(KWORCFileSetKeyValue(path_.c_str(), "k", "v", nullptr), 1);
    const struct stat st = StatOf(path_);
    // New files get 0666 minus the umask, e.g. 0644 under a umask of 022.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~CurrentUmask());
    EXPECT_EQ(st.st_uid, geteuid());
}

// Refused: CR or LF in key or value, '=' in the key, an empty key, and any format other than two
// plain %s conversions (a %% escape is accepted in the earlier test). Each refusal returns -1,
// sets ERR_BAD_PARAMETER and leaves the file byte for byte as before.
TEST_F(SetKeyValue, RefusesKeysAndValuesThatWouldInjectLines) {
    const std::string before = "a=1\nk=2\n";
    struct Case {
        const char* key;
        const char* value;
        const char* format;
    } cases[] = {
        {"k", "x\nroot=1", nullptr}, {"k", "x\r", nullptr},   {"a=b", "1", nullptr}, {"k\nx", "1", nullptr},
        {"k\r", "1", nullptr},       {"", "1", nullptr},      {"k", "v", "%s"},      {"k", "v", "%s=%s=%s\n"},
        {"k", "v", "%d=%s\n"},       {"k", "v", "%s=%n\n"},   {"k", "v", "%s=%s%"},  {"k", "v", "%5s=%s\n"},
        {nullptr, "v", nullptr},     {"k", nullptr, nullptr},
    };
    WriteTextFile(path_, before);
    for (const auto& c : cases) {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORCFileSetKeyValue(path_.c_str(), c.key, c.value, c.format), -1)
            << (c.key ? c.key : "(null)") << " / " << (c.format ? c.format : "default");
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_EQ(ReadTextFile(path_), before);
    }
    EXPECT_EQ(KWORCFileSetKeyValue(nullptr, "k", "v", nullptr), -1);
    EXPECT_EQ(DirNames(), std::vector<std::string>{"set.conf"});
}

TEST_F(SetKeyValue, PathsThatCannotBeRewrittenAreLeftAlone) {
    std::filesystem::create_directory(PathOf("dir"));
    WriteTextFile(PathOf("dir/inside"), "x");
    WriteTextFile(PathOf("plain"), "x");
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {PathOf("dir"), ERR_OPEN_FAILED},
        {PathOf("nodir/file"), ERR_OPEN_FAILED},   // nowhere to create it
        {PathOf("plain/file"), ERR_OPEN_FAILED},   // not a directory on the way
    };
    for (const auto& c : cases) {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORCFileSetKeyValue(c.path.c_str(), "k", "v", nullptr), -1) << c.path;
        EXPECT_EQ(KWORCErrGet(), c.code) << c.path;
    }
    EXPECT_EQ(DirNames(), (std::vector<std::string>{"dir", "plain"}));
    // The directory still holds only "inside", so nothing was created in it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("dir")), {}), 1);
    EXPECT_EQ(ReadTextFile(PathOf("plain")), "x");

    // A device node is not replaced by a regular file.
    ASSERT_EQ(mknod(PathOf("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // The call fails and the node stays a character device rather than being replaced by a regular
    // file.
    EXPECT_EQ(KWORCFileSetKeyValue(PathOf("null").c_str(), "k", "v", nullptr), -1);
    EXPECT_TRUE(S_ISCHR(StatOf(PathOf("null")).st_mode));
}

// A file that exists but cannot be read is not taken for a missing one:
// creating it afresh would lose its content.
TEST_F(SetKeyValue, AnUnreadableFileIsNotRecreated) {
    constexpr uid_t kNobody = 65534;
    // Owning the directory lets the unprivileged child create files there, while the file itself,
    // write-only for its owner, cannot be read; the chown calls need the test process to be
    // privileged.
    ASSERT_EQ(chown(kDir, kNobody, kNobody), 0);
    WriteTextFile(path_, "secret=1\n");
    ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
    // Runs in a child so the dropped ids do not stay with the test process; the group is changed
    // first because after setresuid the process can no longer change its groups.
    zelm::test::InChild([&] {
        ASSERT_EQ(setresgid(kNobody, kNobody, kNobody), 0);
        ASSERT_EQ(setresuid(kNobody, kNobody, kNobody), 0);
        EXPECT_EQ(KWORCFileSetKeyValue(path_.c_str(), "k", "v", nullptr), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    });
    EXPECT_EQ(ReadTextFile(path_), "secret=1\n");
    EXPECT_EQ(DirNames(), std::vector<std::string>{"set.conf"});
}

// Whatever call of the rewrite fails, the file keeps its old content and
// no temporary copy is left beside it.
TEST_F(SetKeyValue, AFailedReadOrWriteLeavesTheFileAsItWas) {
    using sim::faults::FileFault;
    using sim::faults::Op;
    // Padded so the second read of the old file falls between "first" and "last".
    const std::string before = zelm::test::PaddedBetween("first=1\n", "last=2\n");
    struct Case {
        const char* what;
        sim::faults::FileRule rule;
    } cases[] = {
        {"reading the old file halfway", FileFault(path_, Op::kRead, 2, EIO)},
        {"writing the new copy", FileFault(std::string(kDir) + "/", Op::kWrite, 1, ENOSPC)},
        {"a later write of the new copy", FileFault(std::string(kDir) + "/", Op::kWrite, 2, ENOSPC)},
        {"syncing the new copy", FileFault(std::string(kDir) + "/", Op::kFsync, 1, EIO)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(path_, before);
        ASSERT_TRUE(sim::faults::SetFileFaults({c.rule}));
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // Every case expects ERR_WRITE_FAILED, including the failed read of the old file.
        EXPECT_EQ(KWORCFileSetKeyValue(path_.c_str(), "last", "3", nullptr), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_WRITE_FAILED);
        EXPECT_TRUE(sim::faults::FileRuleFired(0, c.rule));
        // Cleared before the checks so reading path_ back is not hit by the read rule.
        sim::faults::ClearFaults();
        EXPECT_EQ(ReadTextFile(path_), before);
        EXPECT_EQ(DirNames(), std::vector<std::string>{"set.conf"});
    }
}

}  // namespace
