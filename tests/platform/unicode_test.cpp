/*
 * Checks the case-insensitive UTF-8 compare, the collator behind it, and the UTF-16 and UTF-8
 * upper-casing helpers against fixed tables of inputs and expected results. Failures are read
 * through the library's error state, which each failure test clears with KWORCErrSet(0, nullptr,
 * 0) before every call, so the code read afterwards comes from that call alone. The upper-casing
 * tests lean on "straße", whose upper case "STRASSE" is one unit longer than the source, to push
 * results past small buffers.
 */
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/unicode.h"

namespace {

// Results are the signs -1, 0 and 1, and case folding can change lengths: "straße" matches
// "STRASSE" although one has six characters and the other seven.
TEST(UnicodeCaseCmp, OrdersIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},
        {"a", "B", -1},
        {"b", "A", 1},
        {"straße", "STRASSE", 0},  // upper-casing lengthens one side
        {"STRASSE", "straße", 0},
        {"", "", 0},
        {"", "a", -1},
        {"Zebra", "apple", 1},     // alphabetical, not byte order
        {"éclair", "ECLAIR", 1},   // accents still count
        {"Ärger", "ärger", 0},
    };
    for (const auto& c : cases) {
        // The pair is streamed into the failure message so a mismatch names the row that broke.
        EXPECT_EQ(KWORCUnicodeUTF8StrCaseCmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(UnicodeCaseCmp, Failures) {
    struct Case {
        const char* a;
        const char* b;
        int code;
    } cases[] = {
        {nullptr, "a", ERR_BAD_PARAMETER},
        {"a", nullptr, ERR_BAD_PARAMETER},
        {"\xC3\x28", "a", ERR_UNICODE},      // broken two-byte sequence
        {"a", "ab\xFF", ERR_UNICODE},        // byte that never occurs in UTF-8
        {"\xED\xA0\x80", "a", ERR_UNICODE},  // encoded surrogate
    };
    for (const auto& c : cases) {
        KWORCErrSet(0, nullptr, 0);
        // Failure returns -2, a value no successful comparison gives, since -1, 0 and 1 are all
        // real orderings.
        EXPECT_EQ(KWORCUnicodeUTF8StrCaseCmp(c.a, c.b), -2);
        EXPECT_EQ(KWORCErrGet(), c.code);
    }
}

// Eight threads make their first calls at once, so whichever opens the collator, every thread and
// a later caller must get back the same pointer.
TEST(UnicodeCollator, FirstCallersRacingShareOneCollator) {
    std::vector<UCollator*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] {
            slot = KWORIUnicodeOpenCollator();
            // A comparison inside each thread uses the collator while the other threads may still
            // be racing to open it.
            EXPECT_EQ(KWORCUnicodeUTF8StrCaseCmp("straße", "STRASSE"), 0);
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (UCollator* c : seen) EXPECT_EQ(c, seen[0]);
    EXPECT_EQ(KWORIUnicodeOpenCollator(), seen[0]);
}

// Converts a UTF-8 literal to UTF-16 through a 64-unit scratch buffer, then trims to the length
// ICU reports; only short literals are passed in.
std::u16string U16(const char* utf8) {
    std::u16string out(64, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8, -1, &status);
    out.resize(static_cast<size_t>(length));
    return out;
}

// Capacities 64 and 8 hold "STRASSE" and its terminator, 7 holds the units alone, and 1 holds
// almost nothing, so the call must grow the buffer through the pointer it is given; the result, 7,
// counts units without the terminator.
TEST(UnicodeUTF16Upper, GrowsTheCallersBufferWhenTooSmall) {
    const std::u16string source = U16("straße");
    struct Case {
        int capacity;
    } cases[] = {{64}, {8}, {7}, {1}};  // 7 units fit only without the terminator
    for (const auto& c : cases) {
        // The buffer comes from malloc because the call may reallocate it, and free then releases
        // whatever pointer the call left behind.
        auto* buffer = static_cast<UChar*>(std::malloc(sizeof(UChar) * static_cast<size_t>(c.capacity)));
        ASSERT_EQ(KWORCUnicodeUTF16StrUpper(source.c_str(), &buffer, c.capacity), 7) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), u"STRASSE") << c.capacity;  // zero-terminated in every case
        std::free(buffer);
    }
}

// Each row breaks one argument in turn: no buffer pointer, no source, a capacity of zero or below,
// and a buffer pointer that holds null.
TEST(UnicodeUTF16Upper, BadArguments) {
    UChar* buffer = static_cast<UChar*>(std::malloc(sizeof(UChar) * 4));
    UChar* none = nullptr;
    struct Case {
        const UChar* source;
        UChar** buffer;
        int capacity;
    } cases[] = {
        {u"a", nullptr, 4},
        {nullptr, &buffer, 4},
        {u"a", &buffer, 0},
        {u"a", &buffer, -1},
        {u"a", &none, 4},
    };
    for (const auto& c : cases) {
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCUnicodeUTF16StrUpper(c.source, c.buffer, c.capacity), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    }
    std::free(buffer);
}

// The result is the byte length the upper-case form needs, whether or not it fits: "straße" needs
// 7 bytes plus a terminator, so size 8 receives it and size 7 only gets "".
TEST(UnicodeUTF8Upper, MeasuresAndCopiesOnlyWhatFits) {
    struct Case {
        const char* source;
        int size;
        int expected;
        const char* output;  // nullptr: nothing may be written
    } cases[] = {
        {"straße", 64, 7, "STRASSE"},
        {"straße", 8, 7, "STRASSE"},
        {"straße", 7, 7, ""},  // a result that does not fit leaves an empty destination
        {"straße", 0, 7, nullptr},
        {"", 64, 0, ""},
        {"", 0, 0, nullptr},
        {"mixed Case 123", 64, 14, "MIXED CASE 123"},
        {"ǆ", 64, 2, "Ǆ"},
    };
    for (const auto& c : cases) {
        char out[64];
        // Filling with '#' lets the check after the call see any byte written at out[size], the
        // first byte past what the call was allowed.
        std::fill(std::begin(out), std::end(out), '#');
        // A size of zero goes with a null destination, so the call only measures and writes
        // nothing.
        EXPECT_EQ(KWORCUnicodeUTF8StrUpper(c.source, c.size == 0 ? nullptr : out, c.size), c.expected) << c.source;
        if (c.output != nullptr) {
            EXPECT_STREQ(out, c.output) << c.source;
        }
        if (c.size < 64) {
            EXPECT_EQ(out[c.size], '#') << c.source << ": wrote past " << c.size;
        }
    }
}

// Failures here return -1, unlike the compare's -2, and the error state tells a bad argument from
// a broken or truncated UTF-8 sequence.
TEST(UnicodeUTF8Upper, Failures) {
    char out[16] = "untouched";
    struct Case {
        const char* source;
        char* dest;
        int size;
        int code;
    } cases[] = {
        {nullptr, out, 16, ERR_BAD_PARAMETER},
        {"a", out, -1, ERR_BAD_PARAMETER},
        {"a", nullptr, 4, ERR_BAD_PARAMETER},
        {"ab\xC3", out, 16, ERR_UNICODE},  // sequence cut off at the end
    };
    for (const auto& c : cases) {
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCUnicodeUTF8StrUpper(c.source, c.dest, c.size), -1);
        EXPECT_EQ(KWORCErrGet(), c.code);
    }
}

}  // namespace
