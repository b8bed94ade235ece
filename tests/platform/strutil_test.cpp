/*
 * Tests the trimming, token-splitting and key=value helpers on C strings and the string lists they
 * fill. Trims run in place or into a separate buffer and return the new length. The splitters
 * append to an existing KWORSZLIST built with MakeList and read back with Items. Every bad
 * argument returns -1 (or null for the cursor form) and sets ERR_BAD_PARAMETER, which the tests
 * read after resetting it with KWORCErrSet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/strutil.h"
#include "support/szlist_items.h"

namespace {

using platform::SzListPtr;
using zelm::test::Items;
using zelm::test::MakeList;

struct TrimCase {
    const char* source;
    const char* set;  // KWORCStrTrim only
    const char* expected;
};

// Runs a trim in place (NULL destination and the source itself) and into a
// separate buffer; all three must agree.
template <typename TrimFn>
void ExpectTrims(const TrimCase& c, TrimFn trim) {
    // The expected return value is the length of the trimmed result.
    const int length = static_cast<int>(std::strlen(c.expected));
    char in[64], same[64], out[64];
    std::strcpy(in, c.source);
    std::strcpy(same, c.source);
    // The trim runs first in place with a null destination, then with the destination equal to the
    // source, then into a separate buffer. `in` is recopied before the third run because the first
    // one changed it.
    EXPECT_EQ(trim(in, nullptr, c.set), length) << '[' << c.source << ']';
    EXPECT_STREQ(in, c.expected) << '[' << c.source << ']';
    EXPECT_EQ(trim(same, same, c.set), length);
    EXPECT_STREQ(same, c.expected);
    std::strcpy(in, c.source);
    EXPECT_EQ(trim(in, out, c.set), length);
    EXPECT_STREQ(out, c.expected);
    EXPECT_STREQ(in, c.source) << "a copy leaves the source alone";
}

TEST(StrTrimSpace, BlanksAndOnePairOfQuotes) {
    // Space, tab, CR and LF count as blanks, but \v and \f do not. After the blanks are stripped,
    // one pair of double quotes is removed only when both ends hold one, so a lone quote or a
    // quote at one end stays.
    const TrimCase cases[] = {
        {"  \"a b\"  ", nullptr, "a b"},
        {"\"\"", nullptr, ""},
        {"\"", nullptr, "\""},
        {"\"a", nullptr, "\"a"},
        {"\t\r\n", nullptr, ""},
        {"", nullptr, ""},
        {"\va\v", nullptr, "\va\v"},
        {"\fa ", nullptr, "\fa"},
        {" key = value ", nullptr, "key = value"},
        {"\"\"x\"\"", nullptr, "\"x\""},  // one pair only
        {"\" a \"", nullptr, " a "},       // blanks inside the quotes stay
        {"a\"", nullptr, "a\""},
    };
    for (const auto& c : cases) {
        ExpectTrims(c, [](char* s, char* d, const char*) { return KWORCStrTrimSpace(s, d); });
    }
}

TEST(StrTrim, CallersSetWithoutQuoteRemoval) {
    // With a null set KWORCStrTrim strips the same blanks, and an empty set strips nothing. Quotes
    // are never removed.
    const TrimCase cases[] = {
        {"xxaxx", "x", "a"},
        {" a\t", nullptr, "a"},
        {" \"a\" ", nullptr, "\"a\""},
        {"xyx", "xy", ""},
        {" a ", "", " a "},
        {"\v a \v", nullptr, "\v a \v"},
    };
    for (const auto& c : cases) ExpectTrims(c, KWORCStrTrim);
}

TEST(StrTrim, DestinationInsideTheSourceIsRefused) {
    for (auto trim : {+[](char* s, char* d) { return KWORCStrTrimSpace(s, d); },
                      +[](char* s, char* d) { return KWORCStrTrim(s, d, nullptr); }}) {
        // " ab " fills bytes 0 to 3, with its NUL at byte 4. A destination at 1 or at 4 overlaps
        // the source and is refused, leaving the buffer unchanged. Byte 5 is the first one outside
        // the source.
        char buffer[16] = " ab ";
        struct Case {
            char* dest;
            int expected;
        } cases[] = {
            {buffer + 1, -1},
            {buffer + 4, -1},  // the source's terminating zero
            {buffer + 5, 2},   // just past it
        };
        for (const auto& c : cases) {
            KWORCErrSet(0, nullptr, 0);
            EXPECT_EQ(trim(buffer, c.dest), c.expected) << c.dest - buffer;
            if (c.expected < 0) {
                EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
                EXPECT_STREQ(buffer, " ab ");
            } else {
                EXPECT_STREQ(c.dest, "ab");
            }
        }
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(trim(nullptr, nullptr), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    }
}

TEST(StrSepNonEmpty, SkipsEmptyTokensAndAdvancesTheCursor) {
    // With "=" as the delimiter, the two leading empty tokens are skipped and "key" is returned.
    // The '=' after "key" is consumed, so the next call, using "\n", returns "=value". After the
    // last token the cursor becomes null and further calls return null.
    char line[] = "==key==value\nrest";
    char* cursor = line;
    EXPECT_STREQ(KWORIStrSepNonEmpty(&cursor, "="), "key");
    EXPECT_STREQ(KWORIStrSepNonEmpty(&cursor, "\n"), "=value");
    EXPECT_STREQ(KWORIStrSepNonEmpty(&cursor, "\n"), "rest");
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(KWORIStrSepNonEmpty(&cursor, "\n"), nullptr);

    // A string made only of delimiters yields null and nulls the cursor. A null cursor pointer or
    // a null delimiter set also yields null.
    char only[] = ",,,";
    cursor = only;
    EXPECT_EQ(KWORIStrSepNonEmpty(&cursor, ","), nullptr);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(KWORIStrSepNonEmpty(nullptr, ","), nullptr);
    cursor = only;
    EXPECT_EQ(KWORIStrSepNonEmpty(&cursor, nullptr), nullptr);
}

TEST(StrSplit, WithAndWithoutEmptyTokens) {
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tok;
        std::vector<std::string> sep;
    } cases[] = {
        {"a,,b", ",", {"a", "b"}, {"a", "", "b"}},
        {"", ",", {}, {""}},
        {",,", ",", {}, {"", "", ""}},
        {"abc", ",", {"abc"}, {"abc"}},
        {" a\tb  c", " \t", {"a", "b", "c"}, {"", "a", "b", "", "c"}},
        {"x=1", "", {"x=1"}, {"x=1"}},
    };
    for (const auto& c : cases) {
        for (bool withEmpty : {false, true}) {
            // The list starts with "before" to show that tokens are appended rather than replacing
            // it. KWORCStrTok drops empty tokens and KWORCStrSep keeps them: "a,,b" gives 2
            // against 3, and "" gives none against one empty item. An empty delimiter set returns
            // the whole text as one token.
            SzListPtr list = MakeList({"before"});
            const std::string text = c.text;
            const auto& expected = withEmpty ? c.sep : c.tok;
            const int count = withEmpty ? KWORCStrSep(c.text, c.delimiters, list.Address())
                                        : KWORCStrTok(c.text, c.delimiters, list.Address());
            EXPECT_EQ(count, static_cast<int>(expected.size())) << '[' << c.text << "] " << withEmpty;
            std::vector<std::string> all{"before"};
            all.insert(all.end(), expected.begin(), expected.end());
            EXPECT_EQ(Items(list.Get()), all) << '[' << c.text << "] " << withEmpty;
            // The source text must not be modified.
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(StrSplit, SortedListKeepsItsOrder) {
    // A list made with KWOR_SZLIST_SORT_BYTES keeps its items in byte order, whatever order the
    // tokens arrive in.
    SzListPtr list = MakeList({}, KWOR_SZLIST_SORT_BYTES);
    EXPECT_EQ(KWORCStrTok("c b a", " ", list.Address()), 3);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StrSplit, BadArguments) {
    // Each split is tried with a null text, null delimiters, a null list pointer, and a pointer to
    // a null list. Each must fail without adding anything, so the list is still empty at the end.
    SzListPtr list(KWORCSzListAlloc(0));
    KWORSZLIST* none = nullptr;
    for (auto split : {KWORCStrTok, KWORCStrSep}) {
        struct Case {
            const char* text;
            const char* delimiters;
            KWORSZLIST** list;
        } cases[] = {
            {nullptr, ",", list.Address()},
            {"a", nullptr, list.Address()},
            {"a", ",", nullptr},
            {"a", ",", &none},
        };
        for (const auto& c : cases) {
            KWORCErrSet(0, nullptr, 0);
            EXPECT_EQ(split(c.text, c.delimiters, c.list), -1);
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        }
    }
    EXPECT_EQ(list->nItem, 0);
}

TEST(StrSepPair, KeyAndValue) {
    struct Case {
        const char* text;
        int expected;
        std::vector<std::string> items;
    } cases[] = {
        {" k = v ", 0, {"k", "v"}},
        {"k=", 0, {"k", ""}},
        {"k=a=b", 0, {"k", "a=b"}},
        {"\"k\" = \" v \"", 0, {"k", " v "}},
        {"k= \t", 0, {"k", ""}},
        {"=v", -1, {}},
        {" =v", -1, {}},
        {"\"\"=v", -1, {}},
        {"k", -1, {}},
        {"", -1, {}},
    };
    // The text is split at the first '=', and both sides are trimmed and unquoted, so "\"k\" = \"
    // v \"" gives k and " v ". An empty key after trimming is refused, and so is text with no '=';
    // either way the list stays empty.
    for (const auto& c : cases) {
        SzListPtr list(KWORCSzListAlloc(0));
        KWORCErrSet(0, nullptr, 0);
        EXPECT_EQ(KWORCStrSepPair(c.text, list.Address()), c.expected) << '[' << c.text << ']';
        EXPECT_EQ(Items(list.Get()), c.items) << '[' << c.text << ']';
        if (c.expected < 0) {
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        }
    }
    // A null text, a pointer to a null list, or a null list pointer are each refused.
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(KWORCStrSepPair(nullptr, &none), -1);
    EXPECT_EQ(KWORCStrSepPair("k=v", &none), -1);
    EXPECT_EQ(KWORCStrSepPair("k=v", nullptr), -1);
}

}  // namespace
