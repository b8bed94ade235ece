// Reading single keys, the key-field test, checks, section lists and the
// existence helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "keyvalue_fixture.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace {

using platform::SzListPtr;
using zelm::test::Items;
using zelm::test::KeyValueTest;
using zelm::test::ReadTextFile;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// Adds nothing to the base fixture, so every test here starts in an empty /tmp/kv with the error
// state cleared.
class GetKeyValue : public KeyValueTest {};

// One table row: the file's whole content, the key and flags passed to the getter, and what it
// must return and leave in the buffer.
struct GetCase {
    const char* name;
    std::string content;
    const char* key;
    int flags;
    int result;          // value length + 1, or 0 when absent
    const char* value;   // expected buffer content when found
};

// The rows share one file, but each row rewrites it and resets the error state, so rows do not
// depend on one another or on their order.
TEST_F(GetKeyValue, ParsesLinesAsTheFileFormatSays) {
    // Far longer than the 64-byte buffer the table rows use, so this case runs on its own after
    // the loop with a buffer sized to fit.
    const std::string longValue(100000, 'x');
    // Results count the terminating zero, e.g. "a b" is 3 bytes and returns 4. The first two rows
    // use the same content: first match stops at the empty "key=" line and reports the key absent,
    // while last match passes over it and returns 2 for "v".
    const GetCase cases[] = {
        {"empty value line first hides the key", "key=\nkey=v\n", "key", 0, 0, nullptr},
        {"last match skips lines without value", "key=\nkey=v\n", "key", KWOR_FILE_LAST_MATCH, 2, "v"},
        {"last match keeps the last value", "key=a\nkey=b\nkey=\n", "key", KWOR_FILE_LAST_MATCH, 2, "b"},
        {"first match", "key=a\nkey=b\n", "key", 0, 2, "a"},
        {"blank value is present and empty", "key=   \n", "key", 0, 1, ""},
        {"no equals sign: no value", "key\n", "key", 0, 0, nullptr},
        {"quotes removed, inner blanks kept", "key=\"a b\"\n", "key", 0, 4, "a b"},
        {"blanks inside quotes stay", "key=\" a \"\n", "key", 0, 4, " a "},
        {"a lone quote stays", "key=\"\n", "key", 0, 2, "\""},
        {"indented hash is not a comment", "  # k=v\n", "# k", 0, 2, "v"},
        {"hash comment", "# k=v\n", "# k", 0, 0, nullptr},
        {"semicolon comment", ";k=v\n", ";k", 0, 0, nullptr},
        {"leading equals skipped", "=k=v\n", "k", 0, 2, "v"},
        {"later equals belong to the value", "a=b=c\n", "a", 0, 4, "b=c"},
        {"blanks and CRLF trimmed", " key = value \r\n", "key", 0, 6, "value"},
        {"last line without newline", "x=1\nkey=v", "key", 0, 2, "v"},
        {"keys are case-sensitive", "Key=v\n", "key", 0, 0, nullptr},
        {"caller's key is not trimmed", "key=v\n", " key", 0, 0, nullptr},
        {"quoted key", "\"key\"=v\n", "key", 0, 2, "v"},
        {"sections are ignored", "[a]\nkey=1\n[b]\nkey=2\n", "key", KWOR_FILE_LAST_MATCH, 2, "2"},
        {"only equals signs", "===\nkey=v\n", "key", 0, 2, "v"},
        {"a zero byte ends the line's text", std::string("a=1\0junk\n", 9) + "a=2\n", "a", 0, 2, "1"},
        {"empty file", "", "key", 0, 0, nullptr},
    };
    const std::string path = PathOf("get.conf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(path, c.content);
        char buf[64];
        // Filling with '#' makes an untouched buffer visible in the absent-key branch below.
        std::memset(buf, '#', sizeof buf);
        // Cleared before each call so the ERR_KEY_NOT_FOUND checked below can only come from this
        // row's call.
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), c.key, buf, sizeof buf, c.flags), c.result);
        if (c.result > 0) {
            EXPECT_STREQ(buf, c.value);
            // A null buffer with size 0 must return the same length as the real read, so a caller
            // can size a buffer first.
            EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), c.key, nullptr, 0, c.flags), c.result) << "measuring";
        } else {
            EXPECT_EQ(KWORCErrGet(), ERR_KEY_NOT_FOUND);
            EXPECT_EQ(buf[0], '#') << "an absent key leaves the buffer alone";
        }
    }
    WriteTextFile(path, "big=" + longValue + "\n");
    std::vector<char> big(longValue.size() + 1);
    // The buffer is exactly value plus terminator, 100001 bytes, and the expected result is that
    // same count.
    EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), "big", big.data(), static_cast<int>(big.size()), 0),
              static_cast<int>(big.size()))
        << "lines have no length limit";
    EXPECT_EQ(std::string(big.data()), longValue);
}

// "value" is 5 bytes and needs 6 with its terminator: 6 fits and returns 6, 5 fails with -1 and
// ERR_BUFFER_TOO_SMALL.
TEST_F(GetKeyValue, BufferOfExactSizeFitsOneSmallerDoesNot) {
    const std::string path = PathOf("buf.conf");
    WriteTextFile(path, "key=value\n");
    char buf[6];
    EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), "key", buf, 6, 0), 6);
    EXPECT_STREQ(buf, "value");
    // No terminator is included, so the check below compares all 5 bytes to prove none was
    // overwritten.
    char small[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), "key", small, 5, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::string(small, 5), "abcde") << "nothing is written past or into a buffer that is too small";
}

// Each bad argument or unusable path returns -1 and records both an error code and the tag
// "file_get_key_value" naming the failing call.
TEST_F(GetKeyValue, RefusesBadArgumentsAndReportsFailures) {
    const std::string path = PathOf("args.conf");
    WriteTextFile(path, "key=value\n");
    char buf[16];
    struct Case {
        const char* path;
        const char* key;
        char* buf;
        int size;
        int flags;
        int code;
    } cases[] = {
        {nullptr, "key", buf, 16, 0, ERR_BAD_PARAMETER},
        {path.c_str(), nullptr, buf, 16, 0, ERR_BAD_PARAMETER},
        {path.c_str(), "key", buf, 16, -1, ERR_BAD_PARAMETER},
        {path.c_str(), "key", nullptr, 16, 0, ERR_BAD_PARAMETER},
        {path.c_str(), "key", buf, -1, 0, ERR_BAD_PARAMETER},
        {"/tmp/kv/missing.conf", "key", buf, 16, 0, ERR_OPEN_FAILED},
        // A directory opens but cannot be read: not a file without the key.
        {kDir, "key", buf, 16, 0, ERR_READ_FAILED},
    };
    for (const auto& c : cases) {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // The buffer and path fields may be null here, so each row also checks that null arguments
        // are refused rather than used.
        EXPECT_EQ(KWORCFileGetKeyValue(c.path, c.key, c.buf, c.size, c.flags), -1);
        EXPECT_EQ(KWORCErrGet(), c.code);
        EXPECT_STREQ(KWORCErrFileGet(), "file_get_key_value");
    }
}

// A file that cannot be read to its end has not shown what it lacks: a read
// failing before the key's line is an error, not an absent key.
TEST_F(GetKeyValue, AFailedReadIsAnErrorNotAnAbsentKey) {
    using sim::faults::Op;
    // The padding puts "first=1" inside the stream's first read and "last=2" beyond it.
    const std::string path = PathOf("long.conf");
    WriteTextFile(path, zelm::test::PaddedBetween("first=1\n", "last=2\n"));
    struct Case {
        const char* key;
        unsigned failingRead;
    } cases[] = {{"first", 1}, {"last", 2}};
    char value[16];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const sim::faults::FileRule rule = sim::faults::FileFault(path, Op::kRead, c.failingRead, EIO);
        // Asserted so a rule that could not be installed stops the test instead of letting it pass
        // without a fault.
        ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORCFileGetKeyValue(path.c_str(), c.key, value, sizeof value, 0), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_READ_FAILED);
        // Confirms the installed rule actually triggered, so the -1 above is due to the injected
        // fault and not to something else.
        EXPECT_TRUE(sim::faults::FileRuleFired(0, rule));
    }
    // Removes the rules so later tests read the file system without injected faults.
    sim::faults::ClearFaults();
}

// The matcher writes into the line: it zeroes leading '=' signs and the '=' ending the key field,
// even when the key then fails to match ("keys=v" becomes "keys\0v"), while comment lines and a
// line of only '=' stay untouched.
TEST(FileLineKeyMatch, ComparesTheTrimmedKeyFieldAndCutsTheLine) {
    struct Case {
        std::string line;
        const char* key;
        int result;
        std::string after;  // the line's bytes after the call
    } cases[] = {
        {"key=value", "key", 1, std::string("key\0value", 9)},
        {"  key  =v", "key", 1, std::string("  key  \0v", 9)},
        {"\"key\"=v", "key", 1, std::string("\"key\"\0v", 7)},
        {"key", "key", 1, "key"},
        {"key\n", "key", 1, "key\n"},
        {"==a=b", "a", 1, std::string("\0\0a\0b", 5)},
        {"#key=v", "#key", 0, "#key=v"},
        {";key=v", ";key", 0, ";key=v"},
        {"===", "", 0, "==="},
        {"", "", 0, ""},
        {"keys=v", "key", 0, std::string("keys\0v", 6)},
        {" =v", "", 1, std::string(" \0v", 3)},
    };
    for (const auto& c : cases) {
        // Copied into a writable string because the call modifies the bytes; the comparison below
        // includes the embedded zeros.
        std::string line = c.line;
        EXPECT_EQ(KWORCFileLineKeyMatch(line.data(), c.key), c.result) << '[' << c.line << ']';
        EXPECT_EQ(line, c.after) << '[' << c.line << ']';
    }
    KWORCErrSet(ERR_NONE, nullptr, 0);
    // A null line returns 0, the same as no match, so the error code is what tells the two apart.
    EXPECT_EQ(KWORCFileLineKeyMatch(nullptr, "k"), 0);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

class CheckKeyValue : public KeyValueTest {};

// "Yes" matches "yes" ignoring case and gives 1, "no" and the 600-byte value give 0, while an
// empty value or a missing key returns the caller's 7 exactly as passed.
TEST_F(CheckKeyValue, ComparesIgnoringCaseAndGivesTheCallersAnswerForAnAbsentKey) {
    const std::string path = PathOf("check.conf");
    WriteTextFile(path, "a=Yes\nb=no\nc=\nlong=" + std::string(600, 'y') + "\n");
    struct Case {
        const char* key;
        int absent;
        int result;
    } cases[] = {{"a", 7, 1}, {"b", 7, 0}, {"c", 7, 7}, {"missing", 7, 7}, {"missing", 0, 0}, {"long", 7, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(KWORCFileCheckKeyValue(path.c_str(), c.key, "yes", c.absent), c.result) << c.key;
    }
}

TEST_F(CheckKeyValue, AnUnreadableFileIsNoAndIsLoggedAtDebugLevel) {
    // Cleared so SyslogContains can only find messages logged by this test.
    zelm::test::ClearCapturedSyslog();
    // An unreadable file gives 0, not the absent answer 7, and the getter's failure is logged
    // together with the error's tag.
    EXPECT_EQ(KWORCFileCheckKeyValue("/tmp/kv/missing.conf", "flag", "yes", 7), 0);
    EXPECT_TRUE(SyslogContains("KWORCFileGetKeyValue(flag) failed [0x0900 file_get_key_value:"));
    KWORCErrSet(ERR_NONE, nullptr, 0);
    // A null path also gives 0, with ERR_BAD_PARAMETER recorded.
    EXPECT_EQ(KWORCFileCheckKeyValue(nullptr, "flag", "yes", 7), 0);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

// The line must start with '[' at its first byte and its last non-space byte must be ']', so
// "[a]x]" counts and " [a]" or "[a] x" do not. A null line gives 0 whatever length is passed.
TEST(FileIsSectionLine, NeedsBracketsWithOnlySpaceAfterTheClosingOne) {
    struct Case {
        const char* line;
        int result;
    } cases[] = {{"[a]", 1},       {"[a]  \t\r\n", 1}, {"[a]\v\f", 1}, {"[]", 1},   {"[a]x]", 1},
                 {"[a] x", 0},     {"x[a]", 0},       {"[", 0},       {"]", 0},    {"", 0},
                 {" [a]", 0},      {"[  ", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(KWORIFileIsSectionLine(c.line, std::strlen(c.line)), c.result) << '[' << c.line << ']';
    }
    EXPECT_EQ(KWORIFileIsSectionLine(nullptr, 3), 0);
}

class EnumSection : public KeyValueTest {};

// Names keep their inner blanks (" general ") and run from the first '[' to the last ']' ("a]x").
// Indented and commented lines are skipped, and an unterminated last line still counts. The 5
// returned is the list's total including the existing "before", not the 4 names added.
TEST_F(EnumSection, ListsNamesBetweenTheFirstAndLastBracket) {
    const std::string path = PathOf("sections.conf");
    WriteTextFile(path, "[ general ]\nkey=v\n[a]x]\n  [indented]\n[tail]  \r\n;[comment]\n[last]");
    SzListPtr list = zelm::test::MakeList({"before"});
    EXPECT_EQ(KWORCFileEnumSection(path.c_str(), list.Address()), 5);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"before", " general ", "a]x", "tail", "last"}));
}

TEST_F(EnumSection, ASectionLineOf1024BytesEndsTheListing) {
    const std::string path = PathOf("long.conf");
    const std::string fits = "[" + std::string(1020, 'f') + "]\n";   // 1023 bytes with its newline
    const std::string tooLong = "[" + std::string(1021, 'x') + "]\n";  // 1024
    WriteTextFile(path, "[first]\n" + fits + tooLong + "[after]\n");
    SzListPtr list(KWORCSzListAlloc(0));
    // Listing stops at the 1024-byte line with -1, but names gathered before it stay in the list
    // and "[after]" is never reached.
    EXPECT_EQ(KWORCFileEnumSection(path.c_str(), list.Address()), -1);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"first", std::string(1020, 'f')}));
    // A long line that is not a section line is no obstacle.
    WriteTextFile(path, "k=" + std::string(5000, 'v') + "\n[s]\n");
    // A 5000-byte key line before "[s]" still gives a count of 1.
    list.Reset(KWORCSzListAlloc(0));
    EXPECT_EQ(KWORCFileEnumSection(path.c_str(), list.Address()), 1);
}

TEST_F(EnumSection, Failures) {
    SzListPtr list(KWORCSzListAlloc(0));
    EXPECT_EQ(KWORCFileEnumSection("/tmp/kv/missing", list.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    // A directory opens but its read fails, so it reports ERR_READ_FAILED rather than an empty
    // listing.
    EXPECT_EQ(KWORCFileEnumSection(kDir, list.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_READ_FAILED);
    KWORSZLIST* none = nullptr;
    // "x" does not exist, yet the error is ERR_BAD_PARAMETER, not ERR_OPEN_FAILED: a list pointer
    // holding null is refused before the file is opened.
    EXPECT_EQ(KWORCFileEnumSection(PathOf("x").c_str(), &none), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(KWORCFileEnumSection(PathOf("x").c_str(), nullptr), -1);
}

class FileExistAndTouch : public KeyValueTest {};

// Only a regular file counts, reached directly or through a link; a directory, a dangling link, a
// missing path and null all give 0.
TEST_F(FileExistAndTouch, ExistMeansARegularFileLinksFollowed) {
    WriteTextFile(PathOf("file"), "x");
    std::filesystem::create_directory(PathOf("dir"));
    std::filesystem::create_symlink(PathOf("file"), PathOf("link"));
    std::filesystem::create_symlink(PathOf("nowhere"), PathOf("dangling"));
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"file", 1}, {"link", 1}, {"dir", 0}, {"dangling", 0}, {"missing", 0}};
    for (const auto& c : cases) EXPECT_EQ(KWORCFileExist(PathOf(c.name).c_str()), c.result) << c.name;
    EXPECT_EQ(KWORCFileExist(nullptr), 0);
}

TEST_F(FileExistAndTouch, TouchCreatesOnlyWhatIsMissing) {
    const std::string file = PathOf("file");
    WriteTextFile(file, "keep");
    // Access and modification times are set to a fixed past time, so any write or time update by
    // the touch would show in the check below.
    timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_EQ(KWORCFileTouch(file.c_str()), 0);
    EXPECT_EQ(ReadTextFile(file), "keep");
    EXPECT_EQ(zelm::test::StatOf(file).st_mtim.tv_sec, 1000) << "an existing file is not touched at all";

    // A missing file is created empty and afterwards counts as existing.
    EXPECT_EQ(KWORCFileTouch(PathOf("new").c_str()), 0);
    EXPECT_EQ(KWORCFileExist(PathOf("new").c_str()), 1);
    EXPECT_EQ(ReadTextFile(PathOf("new")), "");
}

TEST_F(FileExistAndTouch, TouchFailuresAreLogged) {
    zelm::test::ClearCapturedSyslog();
    std::filesystem::create_directory(PathOf("dir"));
    EXPECT_EQ(KWORCFileTouch(PathOf("dir").c_str()), -1);
    // The log carries the path and the errno text for a directory.
    EXPECT_TRUE(SyslogContains("file exist: /tmp/kv/dir, errno=Is a directory"));

    // A link planted where a marker belongs must not create its target.
    std::filesystem::create_symlink(PathOf("target"), PathOf("planted"));
    // Returns -1, and the check below shows the link's target was not created.
    EXPECT_EQ(KWORCFileTouch(PathOf("planted").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(PathOf("target")));

    // A FIFO without reader does not block the process.
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    // Returns -1 instead of waiting for a reader to open the FIFO.
    EXPECT_EQ(KWORCFileTouch(PathOf("fifo").c_str()), -1);

    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(KWORCFileTouch(nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // A null path logs a message as well as setting ERR_BAD_PARAMETER.
    EXPECT_TRUE(SyslogContains("Bad parameters"));
}

}  // namespace
