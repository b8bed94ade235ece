/*
 * Checks the per-thread last-error record (code, file-name pointer, line) kept by KWORCErrSet and
 * read by its getters, and KWORCErrLogSet, which appends a line to a file and records its own
 * failures under err_log_set. A record persists until it is overwritten and never crosses threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/errors.h"
#include "support/sim.h"

namespace {

using zelm::test::ReadTextFile;

TEST(ErrState, FreshThreadHasNoError) {
    std::thread([] {
        EXPECT_EQ(KWORCErrGet(), 0);
        EXPECT_EQ(KWORCErrFileGet(), nullptr);
        EXPECT_EQ(KWORCErrLineGet(), 0);
    }).join();
}

TEST(ErrState, LastRecordedFailureStaysUntilOverwritten) {
    static const char kFile[] = "list_insert";
    KWORCErrSet(ERR_OUT_OF_MEMORY, kFile, 42);
    ASSERT_EQ(KWORCErrLogSet("/tmp/ok.log", "fine"), 0);  // a success clears nothing
    EXPECT_EQ(KWORCErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(KWORCErrFileGet(), kFile);  // the constant itself, not a copy
    EXPECT_EQ(KWORCErrLineGet(), 42);
}

TEST(ErrState, ThreadsKeepTheirOwnState) {
    int seen[2] = {};
    auto worker = [&seen](int slot, int code) {
        KWORCErrSet(code, "t", slot);
        // Yielding between set and read gives the other thread a chance to overwrite a shared
        // record, which would then show in seen.
        std::this_thread::yield();
        seen[slot] = KWORCErrGet();
    };
    std::thread a(worker, 0, ERR_READ_FAILED), b(worker, 1, ERR_WRITE_FAILED);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], ERR_READ_FAILED);
    EXPECT_EQ(seen[1], ERR_WRITE_FAILED);
}

TEST(ErrLogSet, AppendsTextAndNewline) {
    const char* path = "/tmp/errlog/a.log";
    mkdir("/tmp/errlog", 0755);
    ASSERT_EQ(KWORCErrLogSet(path, "first"), 0);
    // Empty text still writes its newline, giving the blank line in the expected contents.
    ASSERT_EQ(KWORCErrLogSet(path, ""), 0);
    ASSERT_EQ(KWORCErrLogSet(path, "100% %s %n"), 0);  // the text is data, never a format
    EXPECT_EQ(ReadTextFile(path), "first\n\n100% %s %n\n");
}

TEST(ErrLogSet, Failures) {
    struct Case {
        const char* path;
        const char* text;
        int code;
    } cases[] = {
        {nullptr, "x", ERR_BAD_PARAMETER},
        {"/tmp/x.log", nullptr, ERR_BAD_PARAMETER},
        {"/tmp/no/such/dir/x.log", "x", ERR_OPEN_FAILED},
        {"/dev/full", "x", ERR_WRITE_FAILED},  // the write reaches the device at flush
    };
    for (const auto& c : cases) {
        // Cleared first so the code read afterwards can only come from this call.
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCErrLogSet(c.path, c.text), -1) << (c.path ? c.path : "(null)");
        EXPECT_EQ(KWORCErrGet(), c.code) << (c.path ? c.path : "(null)");
        // Every failure, including the null arguments, names err_log_set as the file.
        EXPECT_STREQ(KWORCErrFileGet(), "err_log_set");
    }
}

}  // namespace
