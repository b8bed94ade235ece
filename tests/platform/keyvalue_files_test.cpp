// Whole files: reading pairs into a hash, rewriting many keys at once, line
// lists, the line-pattern test and directory listings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keyvalue_fixture.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/szhash.h"
#include "sim/devices/control.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace {

using platform::SzHashPtr;
using platform::SzListPtr;
using zelm::test::Items;
using zelm::test::KeyValueTest;
using zelm::test::MakeList;
using zelm::test::ReadTextFile;
using zelm::test::StatOf;
using zelm::test::WriteTextFile;

using Pairs = std::map<std::string, std::string>;

// Empty slots have a null key and are skipped. The std::map sorts the keys, so comparisons ignore
// slot order.
Pairs Contents(const KWORSZHASH* hash) {
    Pairs pairs;
    for (int i = 0; i < hash->nSlot; ++i) {
        if (hash->rgSlot[i].szKey != nullptr) pairs[hash->rgSlot[i].szKey] = hash->rgSlot[i].szValue;
    }
    return pairs;
}

SzHashPtr MakeHash(const std::vector<std::pair<std::string, std::string>>& pairs) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    for (const auto& [key, value] : pairs) KWORCSzHashSetValue(hash.Address(), key.c_str(), value.c_str());
    return hash;
}

class GetKeys : public KeyValueTest {
protected:
    // A fresh file path for each test, inside the fixture's scratch directory.
    const std::string path_ = PathOf("keys.conf");
};

TEST_F(GetKeys, ReadsPairsSplitAtTheSeparators) {
    struct Case {
        const char* name;
        std::string content;
        const char* separators;
        std::vector<std::string> wanted;  // empty: every key
        Pairs expected;
    } cases[] = {
        {"later lines win", "a=1\na=2\n# b=3\nc\n", "=", {}, {{"a", "2"}}},
        {"the first wanted line wins", "a=1\na=2\n# b=3\nc\n", "=", {"a"}, {{"a", "1"}}},
        {"blanks and quotes trimmed", "  k  =  \" v  w \"  \n", "=", {}, {{"k", " v  w "}}},
        {"empty value", "k=\n", "=", {}, {{"k", ""}}},
        {"leading separators skipped", "=k=v\n", "=", {}, {{"k", "v"}}},
        {"later separators belong to the value", "k=a=b\n", "=", {}, {{"k", "a=b"}}},
        {"blank separators", "key value with spaces\n\tother\t1\n", " \t", {}, {{"key", "value with spaces"}, {"other", "1"}}},
        {"only wanted keys", "a=1\nb=2\nc=3\n", "=", {"c", "a", "zz"}, {{"a", "1"}, {"c", "3"}}},
        {"semicolon comment", ";a=1\n", "=", {}, {}},
        {"no newline at the end", "a=1", "=", {}, {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(path_, c.content);
        SzHashPtr hash(KWORCSzHashAlloc(0));
        SzListPtr wanted = MakeList(c.wanted);
        // An empty wanted vector is passed as nullptr, meaning every key; the next test shows an
        // empty list behaves the same.
        const KWORSZLIST* wantedArg = c.wanted.empty() ? nullptr : wanted.Get();
        EXPECT_EQ(KWORCFileGetKeys(path_.c_str(), wantedArg, hash.Address(), c.separators),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(Contents(hash.Get()), c.expected);
        EXPECT_EQ(Items(wanted.Get()), c.wanted) << "the caller's list is not changed";
    }
}

TEST_F(GetKeys, CountsWhatTheHashHeldBefore) {
    WriteTextFile(path_, "a=1\nb=2\n");
    SzHashPtr hash = MakeHash({{"x", "0"}, {"a", "old"}});
    // The count is the hash's size after the read: x stays, a is overwritten to 1 and b is added,
    // giving 3.
    EXPECT_EQ(KWORCFileGetKeys(path_.c_str(), nullptr, hash.Address(), "="), 3);
    EXPECT_EQ(Contents(hash.Get()), (Pairs{{"x", "0"}, {"a", "1"}, {"b", "2"}}));
    SzListPtr empty(KWORCSzListAlloc(0));
    EXPECT_EQ(KWORCFileGetKeys(path_.c_str(), empty.Get(), hash.Address(), "="), 3) << "an empty wanted list takes all";
}

// Once every wanted key is found the rest of the file is not read: here it
// is never written, so a reader that went on would wait for it.
TEST_F(GetKeys, StopsReadingOnceEveryWantedKeyIsFound) {
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer sends both wanted lines, then keeps the fifo open for 30 seconds without closing
    // it. A reader that went on would block until then.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        FILE* out = std::fopen(fifo.c_str(), "w");
        std::fputs("a=1\nb=2\n", out);
        std::fflush(out);
        sleep(30);
        _exit(0);
    }
    SzHashPtr hash(KWORCSzHashAlloc(0));
    SzListPtr wanted = MakeList({"b", "a"});
    EXPECT_EQ(KWORCFileGetKeys(fifo.c_str(), wanted.Get(), hash.Address(), "="), 2);
    int status = 0;
    // WNOHANG returning 0 means the writer is still alive, so the call returned without waiting
    // for end of file.
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "returned while the writer still held the file open";
    // Kills and reaps the writer so no child outlives the test.
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
}

TEST_F(GetKeys, Failures) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    KWORSZHASH* none = nullptr;
    struct Case {
        const char* path;
        KWORSZHASH** hash;
        const char* separators;
        int code;
    } cases[] = {
        {nullptr, hash.Address(), "=", ERR_BAD_PARAMETER},
        {path_.c_str(), nullptr, "=", ERR_BAD_PARAMETER},
        {path_.c_str(), &none, "=", ERR_BAD_PARAMETER},
        {path_.c_str(), hash.Address(), nullptr, ERR_BAD_PARAMETER},
        {"/tmp/kv/missing", hash.Address(), "=", ERR_OPEN_FAILED},
        {kDir, hash.Address(), "=", ERR_READ_FAILED},
    };
    for (const auto& c : cases) {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORCFileGetKeys(c.path, nullptr, c.hash, c.separators), -1);
        EXPECT_EQ(KWORCErrGet(), c.code);
    }
}

TEST_F(GetKeys, GetPairSplitsAtTheFirstEqualsSign) {
    WriteTextFile(path_, "=k=v\nk\nk=\n a = 1 \n# c=3\nb=x=y\na=2\n");
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // Traced: " a = 1 " is trimmed and later replaced by a=2, b=x=y splits at its first '=', and k
    // gets an empty value, giving 3 pairs.
    EXPECT_EQ(KWORCFileGetPair(path_.c_str(), hash.Address()), 3);
    EXPECT_EQ(Contents(hash.Get()), (Pairs{{"k", ""}, {"a", "2"}, {"b", "x=y"}}));

    KWORSZHASH* none = nullptr;
    EXPECT_EQ(KWORCFileGetPair(path_.c_str(), &none), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(KWORCFileGetPair("/tmp/kv/missing", hash.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
}

class SetKeys : public KeyValueTest {
protected:
    const std::string path_ = PathOf("keys.conf");
};

TEST_F(SetKeys, ReplacesRemovesAndAppends) {
    WriteTextFile(path_, "a=1\nb=2\na=3\n");
    SzHashPtr set = MakeHash({{"a", "9"}, {"c", "5"}});
    SzHashPtr remove = MakeHash({{"b", ""}});
    // Traced: the first a=1 becomes a=9, b=2 is dropped, the second a=3 stays as it was, and c=5
    // is appended, making 3 changes.
    EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), remove.Get(), nullptr), 3);
    EXPECT_EQ(ReadTextFile(path_), "a=9\na=3\nc=5\n");
    // Keys used to replace lines are taken out of the set hash, and the remove hash is emptied.
    EXPECT_EQ(Contents(set.Get()), (Pairs{{"c", "5"}})) << "only the appended keys stay";
    EXPECT_EQ(remove->nEntry, 0);
    // Only keys.conf is left, so the rewrite leaves no extra file behind in the directory.
    EXPECT_EQ(DirNames(), std::vector<std::string>{"keys.conf"});
}

TEST_F(SetKeys, LinesAsTheRewriteSeesThem) {
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::pair<std::string, std::string>> remove;
        const char* format;
        int count;
        std::string after;
    } cases[] = {
        {"indented key, trimmed when rewritten", "  a = 1\n", {{"a", "9"}}, {}, nullptr, 1, "a=9\n"},
        {"a quoted line", "\"a=1\"\n", {{"a", "9"}}, {}, nullptr, 1, "a=9\n"},
        {"comments, sections, blanks stay", "# a=1\n[s]\n\n; a\n", {{"a", "9"}}, {}, nullptr, 1,
         "# a=1\n[s]\n\n; a\na=9\n"},
        {"append after a last line without newline", "x=1", {{"a", "9"}}, {}, nullptr, 1, "x=1\na=9\n"},
        {"a key in both hashes moves to the end", "a=1\nx=2\n", {{"a", "9"}}, {{"a", ""}}, nullptr, 2, "x=2\na=9\n"},
        {"appended in slot order", "", {{"abc", "3"}, {"a", "1"}, {"abcd", "4"}}, {}, nullptr, 3,
         "a=1\nabcd=4\nabc=3\n"},
        {"caller's format", "a=1\n", {{"a", "x y"}, {"b", "2"}}, {}, "%s=\"%s\"\n", 2, "a=\"x y\"\nb=\"2\"\n"},
        {"nothing to do", "a=1\n", {}, {}, nullptr, 0, "a=1\n"},
        {"remove only", "a=1\nb=2", {}, {{"b", ""}}, nullptr, 1, "a=1\n"},
        {"dropping the unfinished last line ends the file cleanly", "a=1\nb=2", {{"c", "3"}}, {{"b", ""}}, nullptr, 2,
         "a=1\nc=3\n"},
        {"a blank key is never written", " =x\n", {{"", "v"}}, {}, nullptr, 0, " =x\n"},
        {"zero bytes in other lines stay", std::string("x=\0y\na=1\n", 9), {{"a", "2"}}, {}, nullptr, 1,
         std::string("x=\0y\na=2\n", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(path_, c.before);
        SzHashPtr set = MakeHash(c.set);
        SzHashPtr remove = MakeHash(c.remove);
        EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), remove.Get(), c.format), c.count);
        EXPECT_EQ(ReadTextFile(path_), c.after);
    }
}

// A missing file is created with mode 0644, owned by the real uid and gid.
TEST_F(SetKeys, AMissingFileIsCreatedWithMode0644AndTheRealUser) {
    SzHashPtr set = MakeHash({{"x", "1"}});
    EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), nullptr, "%s=\"%s\"\n"), 1);
    EXPECT_EQ(ReadTextFile(path_), "x=\"1\"\n");
    const struct stat st = StatOf(path_);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_gid, getgid());

    const std::string empty = PathOf("empty.conf");
    SzHashPtr none(KWORCSzHashAlloc(0));
    // Even with nothing to write, the file is created, empty.
    EXPECT_EQ(KWORCFileSetKeys(empty.c_str(), none.Get(), nullptr, nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(ReadTextFile(empty), "");
}

TEST_F(SetKeys, RefusesWhatWouldInjectLinesAndLeavesTheFileAlone) {
    const std::string before = "a=1\n";
    struct Case {
        std::vector<std::pair<std::string, std::string>> set;
        const char* format;
    } cases[] = {
        {{{"a", "1\nroot=1"}}, nullptr}, {{{"a", "1\r"}}, nullptr}, {{{"a=b", "1"}}, nullptr},
        {{{"a\n", "1"}}, nullptr},       {{{"a", "1"}}, "%s"},       {{{"a", "1"}}, "%s=%d\n"},
    };
    for (const auto& c : cases) {
        WriteTextFile(path_, before);
        SzHashPtr set = MakeHash(c.set);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // Every case is refused before any write: the file keeps "a=1\n" and the set hash keeps
        // its one entry.
        EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), set.Get(), nullptr, c.format), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_EQ(ReadTextFile(path_), before);
        EXPECT_EQ(set->nEntry, 1) << "the hash is not touched";
    }
    EXPECT_EQ(KWORCFileSetKeys(nullptr, MakeHash({}).Get(), nullptr, nullptr), -1);
    EXPECT_EQ(KWORCFileSetKeys(path_.c_str(), nullptr, nullptr, nullptr), -1);
    SzHashPtr set = MakeHash({{"a", "2"}});
    std::filesystem::create_directory(PathOf("dir"));
    // A directory as the target gives ERR_OPEN_FAILED, and the listing shows no extra file created
    // beside it.
    EXPECT_EQ(KWORCFileSetKeys(PathOf("dir").c_str(), set.Get(), nullptr, nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(DirNames(), (std::vector<std::string>{"dir", "keys.conf"}));
}

class ReadLines : public KeyValueTest {};

TEST_F(ReadLines, KeepsNewlinesAndSplitsLongLines) {
    const std::string path = PathOf("lines");
    WriteTextFile(path, "one\n\n" + std::string(2000, 'x') + "\nlast");
    SzListPtr list = MakeList({"before"});
    // Lines are appended after the list's existing "before" item, each keeping its newline. A
    // final line without a newline is kept as it is.
    EXPECT_EQ(KWORCFileReadLines(path.c_str(), list.Address()), 0);
    // The 2000-character line comes back in two items, 1023 characters and then the remaining 977
    // plus the newline.
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"before", "one\n", "\n", std::string(1023, 'x'),
                                                            std::string(977, 'x') + "\n", "last"}));
    EXPECT_EQ(KWORCFileReadLines("/tmp/kv/missing", list.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(KWORCFileReadLines(path.c_str(), &none), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // kDir opens but cannot be read, so this is a read failure, not an open failure.
    EXPECT_EQ(KWORCFileReadLines(kDir, list.Address()), -1) << "a read error";
}

// The other readers of whole files: a read failing halfway fails the call,
// with what was read before it not taken for the whole file.
TEST_F(ReadLines, EveryReaderFailsOnAReadFailingHalfway) {
    const std::string path = PathOf("long.conf");
    WriteTextFile(path, zelm::test::PaddedBetween("[first]\nfirst=1\n", "[last]\nlast=2\n"));
    struct Case {
        const char* reader;
        int (*read)(const char* path);
        int code;  // recorded in the error state; ERR_NONE: the reader records none
    } cases[] = {
        {"KWORCFileGetKeys",
         [](const char* path) {
             SzHashPtr hash(KWORCSzHashAlloc(0));
             return KWORCFileGetKeys(path, nullptr, hash.Address(), "=");
         },
         ERR_READ_FAILED},
        {"KWORCFileGetPair",
         [](const char* path) {
             SzHashPtr hash(KWORCSzHashAlloc(0));
             return KWORCFileGetPair(path, hash.Address());
         },
         ERR_READ_FAILED},
        {"KWORCFileEnumSection",
         [](const char* path) {
             SzListPtr list(KWORCSzListAlloc(0));
             return KWORCFileEnumSection(path, list.Address());
         },
         ERR_READ_FAILED},
        {"KWORCFileReadLines",
         [](const char* path) {
             SzListPtr list(KWORCSzListAlloc(0));
             return KWORCFileReadLines(path, list.Address());
         },
         ERR_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        // The rule makes a read on this file fail with EIO. FileRuleFired then confirms that the
        // -1 came from that injected error.
        const sim::faults::FileRule rule = sim::faults::FileFault(path, sim::faults::Op::kRead, 2, EIO);
        ASSERT_TRUE(sim::faults::SetFileFaults({rule}));
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(c.read(path.c_str()), -1);
        // KWORCFileReadLines returns -1 here but leaves the error state at ERR_NONE.
        EXPECT_EQ(KWORCErrGet(), c.code);
        EXPECT_TRUE(sim::faults::FileRuleFired(0, rule));
    }
    sim::faults::ClearFaults();
}

// BEGIN anchors the pattern at the line's start and END at the line's end. Without either, the
// pattern may stand anywhere. A line starting with '#' or ';' never matches, even with an empty
// pattern.
TEST(FileLineMatch, WhereThePatternMayStand) {
    struct Case {
        const char* line;
        const char* pattern;
        int flags;
        int result;
    } cases[] = {
        {"abc", "ab", KWOR_MATCH_BEGIN, 1},
        {"abc", "ab", KWOR_MATCH_END, 0},
        {"xab\n", "ab", KWOR_MATCH_END, 1},
        {"xab\nyz", "ab", KWOR_MATCH_END, 1},   // the line ends at its last newline
        {"ab", "xab", KWOR_MATCH_END, 0},
        {"#ab", "ab", 0, 0},
        {";ab", "", 0, 0},
        {"zabz", "ab", 0, 1},
        {"zabz", "ba", 0, 0},
        {"abc", "", 0, 1},
        {"abc", "", KWOR_MATCH_END, 1},
        {"xabab", "ab", KWOR_MATCH_BEGIN, 0},
        {"abc", "bc", KWOR_MATCH_BEGIN | KWOR_MATCH_END, 0},  // BEGIN is tested first
        {"File.CFG", ".cfg", KWOR_MATCH_END | KWOR_MATCH_UPPER, 1},
        {"File.CFG", ".cfg", KWOR_MATCH_END, 0},
        {"straße", "STRASSE", KWOR_MATCH_UPPER, 1},
        {"GROSS", "ß", KWOR_MATCH_UPPER, 1},
        // An upper-cased form longer than its source is not cut to nothing.
        {"abc", "ß", KWOR_MATCH_UPPER, 0},
        {"abc", "ßßß", KWOR_MATCH_UPPER | KWOR_MATCH_BEGIN, 0},
        {"ab\xff", "ab", KWOR_MATCH_UPPER, 0},  // not UTF-8
    };
    // UPPER compares upper-cased forms, so "straße" matches "STRASSE". Input that is not valid
    // UTF-8 gives 0.
    for (const auto& c : cases) {
        EXPECT_EQ(KWORCFileLineMatch(c.line, c.pattern, c.flags), c.result)
            << '[' << c.line << "] [" << c.pattern << "] " << c.flags;
    }
    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(KWORCFileLineMatch(nullptr, "a", 0), 0);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // Negative flags are refused and return 0, the same value as no match.
    EXPECT_EQ(KWORCFileLineMatch("a", "a", -1), 0);
}

class EnumDir : public KeyValueTest {
protected:
    void SetUp() override {
        KeyValueTest::SetUp();
        // Besides the plain files, the setup adds a directory named d.cfg, a link to a file, a
        // dangling link and a fifo, so each kind filter has something to reject.
        for (const char* file : {"a.cfg", "b.cfg", "c.txt", "#x.cfg", "UP.CFG"}) WriteTextFile(PathOf(file), "");
        std::filesystem::create_directory(PathOf("d.cfg"));
        std::filesystem::create_directory(PathOf("sub"));
        std::filesystem::create_symlink(PathOf("a.cfg"), PathOf("link.cfg"));
        std::filesystem::create_symlink(PathOf("gone"), PathOf("dangling.cfg"));
        ASSERT_EQ(mkfifo(PathOf("fifo.cfg").c_str(), 0600), 0);
    }

    // The return value must equal the number of items added. Byte-order sorting makes the
    // comparison independent of readdir order.
    static std::vector<std::string> Listed(const char* pattern, int flags) {
        SzListPtr list(KWORCSzListAlloc(0));
        EXPECT_EQ(KWORCFileEnumDir(kDir, pattern, list.Address(), flags), list->nItem);
        KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_BYTES);
        return Items(list.Get());
    }
};

TEST_F(EnumDir, TakesTheChosenKindsWhoseNamesMatch) {
    using Names = std::vector<std::string>;
    // Flags 0 lists files and directories, following link.cfg to its file. The dangling link and
    // the fifo are never listed.
    EXPECT_EQ(Listed(nullptr, 0), (Names{"#x.cfg", "UP.CFG", "a.cfg", "b.cfg", "c.txt", "d.cfg", "link.cfg", "sub"}));
    EXPECT_EQ(Listed(nullptr, KWOR_ENUM_DIR), (Names{"d.cfg", "sub"}));
    EXPECT_EQ(Listed(".cfg", KWOR_ENUM_FILE | KWOR_MATCH_END), (Names{"a.cfg", "b.cfg", "link.cfg"}));
    EXPECT_EQ(Listed(".cfg", KWOR_ENUM_FILE | KWOR_MATCH_END | KWOR_MATCH_UPPER),
              (Names{"UP.CFG", "a.cfg", "b.cfg", "link.cfg"}));
    EXPECT_EQ(Listed("", KWOR_ENUM_FILE), (Names{"UP.CFG", "a.cfg", "b.cfg", "c.txt", "link.cfg"}))
        << "a name beginning with # never passes a pattern";
}

TEST_F(EnumDir, Failures) {
    SzListPtr list = MakeList({"kept"});
    EXPECT_EQ(KWORCFileEnumDir("/tmp/kv/missing", nullptr, list.Address(), 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(KWORCFileEnumDir(kDir, nullptr, list.Address(), -1), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(KWORCFileEnumDir(kDir, nullptr, &none, 0), -1);
    // None of the failing calls changed the caller's list; it still holds its one item.
    EXPECT_EQ(list->nItem, 1);
}

}  // namespace
