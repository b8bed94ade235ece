/*
 * Checks that KWORCShellFormat and KWORCShellRun put each %s value into the command as exactly one
 * single-quoted shell word, with an embedded quote written as '\'' and %% written as a literal
 * percent sign. KWORCShellRun runs the command only when it was formatted whole. Failures return
 * -1 and set the code read back through KWORCErrGet: ERR_BUFFER_TOO_SMALL for a short buffer, and
 * ERR_BAD_PARAMETER for a null value, a value holding a NUL, a null buffer, or a template whose
 * directives do not match its values. On success KWORCShellRun returns the shell's raw wait
 * status.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/shell.h"
#include "support/sim.h"

namespace {

using zelm::test::ReadTextFile;

// Splits the NUL-terminated words that printf '%s\0' wrote.
std::vector<std::string> Words(const std::string& text) {
    // A trailing piece with no NUL after it is dropped, so output that was cut short shows up as a
    // missing word rather than a partial one.
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos) break;
        words.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return words;
}

class ShellCommand : public testing::Test {
protected:
    void SetUp() override {
        unlink("/tmp/words");
        unlink("/tmp/injected");
        unlink("/tmp/ran");
    }
};

TEST_F(ShellCommand, EveryValueArrivesAsOneWordByteForByte) {
    const std::vector<std::string> hostile = {
        "plain",
        "two words",
        "it's",
        "'",
        "''",
        "\"double\"",
        "a;touch /tmp/injected",
        "$(touch /tmp/injected)",
        "`touch /tmp/injected`",
        "line\nbreak\n",
        "",
        "back\\slash",
        "*",
        "~root",
        "-n",
        "%s %d %%",
        "tab\there",
        "\x01\xff high bytes",
        "${HOME}",
        "a'b'c'\\''d",
    };
    // printf repeats its format for each argument, so every word ends in a NUL; the %% gives
    // printf a literal %s. Each value is passed once as a std::string and once as a C string,
    // around a fixed word, and all three words must come back byte for byte. /tmp/injected must
    // never appear.
    for (const std::string& value : hostile) {
        char cmd[512];
        const int status =
            KWORCShellRun(cmd, sizeof(cmd), "printf '%%s\\0' %s %s %s > /tmp/words", value, "first", value.c_str());
        ASSERT_EQ(status, 0) << cmd;
        EXPECT_EQ(Words(ReadTextFile("/tmp/words")), (std::vector<std::string>{value, "first", value})) << cmd;
    }
    EXPECT_NE(access("/tmp/injected", F_OK), 0);
}

TEST_F(ShellCommand, QuotingIsExact) {
    struct Case {
        const char* value;
        const char* command;
    } cases[] = {
        {"abc", "/bin/cp -f 'abc' '/x'"},
        {"", "/bin/cp -f '' '/x'"},
        {"it's", "/bin/cp -f 'it'\\''s' '/x'"},
        {"''", "/bin/cp -f ''\\'''\\''' '/x'"},
    };
    for (const Case& c : cases) {
        char cmd[64];
        // The returned length excludes the NUL. Worked example: "it's" becomes 'it'\''s', that is,
        // close the quote, add an escaped quote, then reopen.
        const int length = KWORCShellFormat(cmd, sizeof(cmd), "/bin/cp -f %s %s", c.value, "/x");
        EXPECT_STREQ(cmd, c.command);
        EXPECT_EQ(length, static_cast<int>(std::string(c.command).size()));
    }
}

TEST_F(ShellCommand, AcceptsStringObjectsAndPercentSigns) {
    char cmd[64];
    const std::string path = "/a b";
    const std::string_view view = "c";
    ASSERT_GT(KWORCShellFormat(cmd, sizeof(cmd), "date +%%s %s %s 100%%", path, view), 0);
    EXPECT_STREQ(cmd, "date +%s '/a b' 'c' 100%");
}

TEST_F(ShellCommand, CommandThatDoesNotFitIsRefusedAndNotRun) {
    // "touch /tmp/ran '" + value + "'" is 17 + value bytes; the buffer needs one more for the NUL.
    const std::string value(40, 'v');
    // 17 + 40 + 1 = 58 bytes fits exactly. The cases try 58, 57 and 1.
    const size_t exact = 17 + value.size() + 1;
    struct Case {
        size_t size;
        bool fits;
    } cases[] = {{exact, true}, {exact - 1, false}, {1, false}};
    for (const Case& c : cases) {
        unlink("/tmp/ran");
        // The buffer is filled with 'x', so the later check that cmd[0] is NUL shows that the
        // function cleared it on refusal.
        std::vector<char> cmd(c.size, 'x');
        // Clearing the error state means the checks below see only the code set by this call.
        KWORCErrSet(0, nullptr, 0);
        const int status = KWORCShellRun(cmd.data(), cmd.size(), "touch /tmp/ran %s", value);
        if (c.fits) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(std::string(cmd.data()), "touch /tmp/ran '" + value + "'");
        } else {
            EXPECT_EQ(status, -1) << c.size;
            EXPECT_EQ(KWORCErrGet(), ERR_BUFFER_TOO_SMALL);
            EXPECT_STREQ(KWORCErrFileGet(), "shell_format");
            EXPECT_EQ(cmd[0], '\0');  // nothing left behind that could be run by mistake
            EXPECT_NE(access("/tmp/ran", F_OK), 0) << "a refused command ran";
        }
    }
}

TEST_F(ShellCommand, RefusesValuesTheShellCannotReceive) {
    char cmd[64] = "untouched";
    const char* missing = nullptr;
    EXPECT_EQ(KWORCShellRun(cmd, sizeof(cmd), "touch /tmp/ran %s", missing), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // The three-byte string holds an embedded NUL, which no shell argument can carry.
    EXPECT_EQ(KWORCShellRun(cmd, sizeof(cmd), "touch /tmp/ran %s", std::string("a\0b", 3)), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(KWORCShellFormat(nullptr, 10, "true"), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_NE(access("/tmp/ran", F_OK), 0);
}

TEST_F(ShellCommand, UncheckedFormRefusesOtherDirectivesAndCountMismatch) {
    char cmd[64];
    const char* templates[] = {"echo %d", "echo %s %s", "echo %", "echo"};
    for (const char* tmpl : templates) {
        // KWORIShellFormat takes an explicit list of values, here just one. A %d, two %s, a lone
        // %, and no directive at all are each refused.
        EXPECT_EQ(KWORIShellFormat(cmd, sizeof(cmd), tmpl, {KWORShellValue("x")}), -1) << tmpl;
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER) << tmpl;
    }
}

TEST_F(ShellCommand, RunReturnsTheRawStatus) {
    char cmd[64];
    // "exit 3" gives the wait status 3 << 8 = 768, not 3. A shell that kills itself with SIGTERM
    // shows up as signalled.
    EXPECT_EQ(KWORCShellRun(cmd, sizeof(cmd), "exit %s", "3"), 3 << 8);
    const int killed = KWORCShellRun(cmd, sizeof(cmd), "kill -TERM $$");
    EXPECT_TRUE(WIFSIGNALED(killed));
}

}  // namespace
