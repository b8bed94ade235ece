/*
 * Checks the string-list block through its C interface. The block is a single allocation holding a
 * fixed header, an item pointer array that grows up from it, and string bytes that grow down from
 * the end, with nFree tracking the gap between them. Each test builds lists with KWORCSzListAlloc
 * or MakeList, then drives inserts, removals, sorts, searches, joins and unions. It compares
 * Items() with the expected strings and runs ExpectSound to check the layout rules. Calls that may
 * move the block take the list's address, so the owning SzListPtr follows it, and error codes are
 * read after ResetError clears the last one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace {

using platform::SzListPtr;
using zelm::test::Items;
using zelm::test::MakeList;

constexpr int kHeader = 32;  // four int32 and two pointers
// Cost of one slot in the pointer array; a stored string also costs its length plus one terminator
// byte, so "x" costs 2 + kPtr in all.
constexpr int kPtr = sizeof(char*);

// One past the last byte of the block, derived from nSize; every stored string and the shared
// empty string lie below it.
char* End(KWORSZLIST* list) {
    return reinterpret_cast<char*>(list) + list->nSize;
}

// The rules of the block that every operation must keep.
void ExpectSound(KWORSZLIST* list) {
    SCOPED_TRACE("block layout");
    // The pointer array ends here, and the free gap runs from this point up to pStrLow, which is
    // why nFree is checked against their difference.
    char* itemsEnd = reinterpret_cast<char*>(list->rgszItem + list->nItem);
    ASSERT_GE(list->nSize, 512);
    // szEmpty is the block's last byte and holds a terminator, so every filler item pointing at it
    // reads as an empty string.
    ASSERT_EQ(list->szEmpty, End(list) - 1);
    EXPECT_EQ(*list->szEmpty, '\0');
    ASSERT_LE(itemsEnd, list->pStrLow);
    ASSERT_LE(list->pStrLow, End(list));
    EXPECT_EQ(list->nFree, list->pStrLow - itemsEnd);
    for (int i = 0; i < list->nItem; ++i) {
        char* item = list->rgszItem[i];
        // Filler items carry no bytes of their own, so only explicit items are range-checked
        // against the string area.
        if (item == list->szEmpty) continue;
        ASSERT_GE(item, list->pStrLow) << i;
        ASSERT_LT(item, list->szEmpty) << i;  // explicit items, empty ones too, never share szEmpty
        // The terminator of each explicit item must also lie inside the block.
        EXPECT_LT(item + std::strlen(item), End(list)) << i;
    }
    // Any sort drops fillers, and sorted inserts never create them, so a sorted list must hold
    // none.
    if (list->nSortMode != KWOR_SZLIST_UNSORTED) {
        for (int i = 0; i < list->nItem; ++i) EXPECT_NE(list->rgszItem[i], list->szEmpty) << "filler in sorted list";
    }
    // Only byte order can be checked with strcmp here; case order is checked through the expected
    // item orders of other tests.
    if (list->nSortMode == KWOR_SZLIST_SORT_BYTES) {
        EXPECT_TRUE(std::is_sorted(list->rgszItem, list->rgszItem + list->nItem,
                                   [](const char* a, const char* b) { return std::strcmp(a, b) < 0; }));
    }
}

// Compares the last recorded error code with the expected one.
void ExpectError(int code) {
    EXPECT_EQ(KWORCErrGet(), code);
}

// Clears the last error code before a call whose code is then checked, so a code left by an
// earlier call cannot satisfy the check.
void ResetError() {
    KWORCErrSet(0, nullptr, 0);
}

// Requests under 512, including zero and negatives, give a 512-byte block, while larger ones are
// kept as asked, so 513 stays 513. A new block has everything but the header free, pStrLow at the
// end, and no items. Freeing a null list is accepted.
TEST(SzListAlloc, SizeAndEmptyBlock) {
    struct Case {
        int requested;
        int size;
    } cases[] = {{100, 512}, {4096, 4096}, {0, 512}, {-7, 512}, {513, 513}};
    for (const auto& c : cases) {
        SzListPtr list(KWORCSzListAlloc(c.requested));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->nSize, c.size);
        EXPECT_EQ(list->nItem, 0);
        EXPECT_EQ(list->nFree, c.size - kHeader);
        EXPECT_EQ(list->nSortMode, KWOR_SZLIST_UNSORTED);
        EXPECT_EQ(list->pStrLow, End(list.Get()));
        ExpectSound(list.Get());
    }
    KWORCSzListFree(nullptr);
}

// Inserting at 3 into an empty list adds fillers at 0 to 2 and then "x". That costs four pointer
// slots and two string bytes, so nFree = 512 - 32 - 2 - 4*kPtr. Find passes over fillers, so "" is
// found only once one is stored explicitly, here at index 1.
TEST(SzListInsert, BeyondTheEndFillsWithFillerItems) {
    SzListPtr list(KWORCSzListAlloc(0));
    ASSERT_EQ(KWORCSzListInsert(list.Address(), 3, "x"), 3);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"", "", "", "x"}));
    EXPECT_EQ(list->nFree, 512 - kHeader - 2 - 4 * kPtr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->rgszItem[i], list->szEmpty);
        EXPECT_STREQ(KWORCSzListGet(list.Get(), i), "");
    }
    EXPECT_EQ(KWORCSzListFind(list.Get(), ""), -1);  // filler items are passed over
    ASSERT_EQ(KWORCSzListInsert(list.Address(), 1, ""), 1);
    EXPECT_EQ(KWORCSzListFind(list.Get(), ""), 1);
    ExpectSound(list.Get());
}

// An explicit "" gets its own byte rather than sharing szEmpty. It therefore stays findable,
// survives a byte sort, and is still found after Expand builds a bigger block.
TEST(SzListInsert, EmptyStringStoredFirstIsAnOrdinaryItem) {
    SzListPtr list(KWORCSzListAlloc(0));
    ASSERT_EQ(KWORCSzListAppend(list.Address(), ""), 0);
    ExpectSound(list.Get());
    EXPECT_EQ(KWORCSzListFind(list.Get(), ""), 0);
    KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_BYTES);  // drops filler items only
    EXPECT_EQ(list->nItem, 1);
    KWORCSzListClear(list.Get());
    ASSERT_EQ(KWORCSzListAppend(list.Address(), ""), 0);
    // Release hands the block to Expand and Reset takes the block it returns, so the pointer never
    // has two owners.
    KWORSZLIST* grown = KWORISzListExpand(list.Release());
    ASSERT_NE(grown, nullptr);
    list.Reset(grown);
    EXPECT_EQ(KWORCSzListFind(list.Get(), ""), 0);
    ExpectSound(list.Get());
}

// The text length is chosen so the append cost (length + 1 + kPtr) equals nFree plus extra. With
// extra 0 the block fills exactly and nFree ends at 0. With 1 the block doubles to 1024 at a new
// address. With -1 one byte stays free.
TEST(SzListInsert, GrowsOnlyWhenTheCostExceedsNFree) {
    struct Case {
        int extra;  // cost minus nFree
        int size;
    } cases[] = {{0, 512}, {1, 1024}, {-1, 512}};
    for (const auto& c : cases) {
        SzListPtr list(KWORCSzListAlloc(512));
        ASSERT_EQ(KWORCSzListAppend(list.Address(), "first"), 0);
        KWORSZLIST* before = list.Get();
        const std::string text(static_cast<size_t>(list->nFree - kPtr - 1 + c.extra), 'q');
        ASSERT_EQ(KWORCSzListAppend(list.Address(), text.c_str()), 1) << c.extra;
        EXPECT_EQ(list->nSize, c.size) << c.extra;
        // The block's address changes exactly when it had to grow.
        EXPECT_EQ(list.Get() != before, c.size != 512) << c.extra;
        if (c.extra == 0) {
            EXPECT_EQ(list->nFree, 0);
        }
        EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"first", text}));
        ExpectSound(list.Get());
    }
}

// A cost of 5001 bytes plus one slot exceeds 1024, 2048 and 4096 minus the header, so a single
// insert doubles the block three times, from 512 to 8192.
TEST(SzListInsert, GrowthDoublesRepeatedlyForALargeString) {
    SzListPtr list(KWORCSzListAlloc(512));
    const std::string text(5000, 'z');
    ASSERT_EQ(KWORCSzListPrepend(list.Address(), text.c_str()), 0);
    EXPECT_EQ(list->nSize, 8192);
    EXPECT_EQ(Items(list.Get()), std::vector<std::string>{text});
    ExpectSound(list.Get());
}

// Indices whose pointer array could not fit in any block fail with ERR_OUT_OF_MEMORY; INT_MAX /
// kPtr slots alone would need about INT_MAX bytes. The list, its contents and its address stay as
// they were.
TEST(SzListInsert, IndexTooLargeForAnyBlockIsRefused) {
    for (int index : {INT_MAX, INT_MAX / kPtr, 300'000'000}) {
        SzListPtr list = MakeList({"a"});
        KWORSZLIST* before = list.Get();
        ResetError();
        EXPECT_EQ(KWORCSzListInsert(list.Address(), index, "x"), -1) << index;
        ExpectError(ERR_OUT_OF_MEMORY);
        EXPECT_EQ(list.Get(), before);
        EXPECT_EQ(Items(list.Get()), std::vector<std::string>{"a"});
        ExpectSound(list.Get());
    }
}

// A null address, a null list behind the address, null text or a negative index each give -1 with
// ERR_BAD_PARAMETER. The Append and Prepend forms refuse the same inputs, and the list stays
// empty.
TEST(SzListInsert, BadArguments) {
    SzListPtr list(KWORCSzListAlloc(0));
    KWORSZLIST* none = nullptr;
    struct Case {
        KWORSZLIST** address;
        int index;
        const char* text;
    } cases[] = {
        {nullptr, 0, "a"},
        {&none, 0, "a"},
        {list.Address(), 0, nullptr},
        {list.Address(), -1, "a"},
    };
    for (const auto& c : cases) {
        ResetError();
        EXPECT_EQ(KWORCSzListInsert(c.address, c.index, c.text), -1);
        ExpectError(ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(KWORCSzListAppend(nullptr, "a"), -1);
    EXPECT_EQ(KWORCSzListPrepend(&none, "a"), -1);
    EXPECT_EQ(list->nItem, 0);
}

TEST(SzListInsert, ItemOfTheSameListSurvivesGrowth) {
    std::vector<std::string> expected{"alpha", "a-rather-longer-beta", "gamma"};
    SzListPtr list = MakeList(expected);
    for (size_t i = 0; i < 150; ++i) {  // several growths, each freeing the block the argument lives in
        // Because 7 mod 3 is 1, from cycles through 0, 1 and 2.
        const size_t from = i * 7 % expected.size();
        // The text argument points into the same block this append may regrow, so the stored copy
        // must still equal the item it was taken from.
        ASSERT_GE(KWORCSzListAppend(list.Address(), list->rgszItem[from]), 0);
        expected.push_back(expected[from]);
    }
    EXPECT_GT(list->nSize, 2048);
    EXPECT_EQ(Items(list.Get()), expected);
    ExpectSound(list.Get());
}

// Random inserts (with gaps), removals and clears against a plain vector.
TEST(SzListInsert, RandomOperationsKeepTheBlockSound) {
    // A fixed seed makes any failure repeat at the same step.
    std::mt19937 random(20240611);
    SzListPtr list(KWORCSzListAlloc(0));
    std::vector<std::string> model;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(random() % 10);
        if (op < 6) {
            // Indices reach up to two past the end, so some inserts add fillers, which the model
            // mirrors with empty strings.
            const int index = static_cast<int>(random() % (model.size() + 3));
            const std::string text(random() % 40, static_cast<char>('a' + random() % 26));
            ASSERT_EQ(KWORCSzListInsert(list.Address(), index, text.c_str()), index);
            if (static_cast<size_t>(index) < model.size()) {
                model.insert(model.begin() + index, text);
            } else {
                model.resize(static_cast<size_t>(index), "");
                model.push_back(text);
            }
        } else if (op < 9 && !model.empty()) {
            const int index = static_cast<int>(random() % model.size());
            const std::string expected = model[static_cast<size_t>(index)];
            const char* removed = KWORCSzListRemove(list.Get(), index);
            ASSERT_NE(removed, nullptr);
            EXPECT_EQ(removed, expected);  // still readable until the next growth
            model.erase(model.begin() + index);
        } else if (op == 9 && step % 7 == 0) {
            KWORCSzListClear(list.Get());
            model.clear();
        }
        // Layout and contents are checked after every step, so a failure names the first step that
        // broke them.
        ASSERT_NO_FATAL_FAILURE(ExpectSound(list.Get())) << "step " << step;
        ASSERT_EQ(Items(list.Get()), model) << "step " << step;
    }
    EXPECT_GT(list->nSize, 512);
}

// Removing leaves the string's bytes in the block, so the returned pointer stays readable. Expand
// copies only live items: the 1024-byte block holds "keep" and "also" at 5 + kPtr each, and no
// trace of the removed text lies above pStrLow.
TEST(SzListRemove, RemovedStringsAreDroppedWhenTheBlockGrows) {
    SzListPtr list = MakeList({"keep", "drop-me-please", "also"});
    const char* removed = KWORCSzListRemove(list.Get(), 1);
    EXPECT_STREQ(removed, "drop-me-please");
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"keep", "also"}));
    KWORSZLIST* grown = KWORISzListExpand(list.Release());
    ASSERT_NE(grown, nullptr);
    list.Reset(grown);
    EXPECT_EQ(list->nSize, 1024);
    EXPECT_EQ(list->nFree, 1024 - kHeader - (5 + kPtr) - (5 + kPtr));
    const std::string_view block(reinterpret_cast<char*>(list.Get()), 1024);
    EXPECT_EQ(block.substr(list->pStrLow - block.data()).find("drop-me"), std::string_view::npos);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"keep", "also"}));
    ExpectSound(list.Get());
}

// Fillers hold no bytes, so after doubling they point at the new block's szEmpty, and only "x" (2
// bytes) plus three slots are charged. Expand on null returns null with ERR_BAD_PARAMETER.
TEST(SzListExpand, FillerItemsPointAtTheNewEmptyString) {
    SzListPtr list(KWORCSzListAlloc(0));
    ASSERT_EQ(KWORCSzListInsert(list.Address(), 2, "x"), 2);
    KWORSZLIST* grown = KWORISzListExpand(list.Release());
    ASSERT_NE(grown, nullptr);
    list.Reset(grown);
    EXPECT_EQ(list->rgszItem[0], list->szEmpty);
    EXPECT_EQ(list->rgszItem[1], list->szEmpty);
    EXPECT_EQ(list->nFree, 1024 - kHeader - 2 - 3 * kPtr);
    ExpectSound(list.Get());
    ResetError();
    EXPECT_EQ(KWORISzListExpand(nullptr), nullptr);
    ExpectError(ERR_BAD_PARAMETER);
}

// Remove and Get share the same checks: a null list, an empty list, a negative index or an index
// equal to nItem give null with ERR_BAD_PARAMETER. RemoveFirst and RemoveLast report a null list
// the same way and return null for an empty one. None of these failures changes a list.
TEST(SzListRemove, Failures) {
    SzListPtr empty(KWORCSzListAlloc(0));
    SzListPtr two = MakeList({"a", "b"});
    struct Case {
        KWORSZLIST* list;
        int index;
    } cases[] = {{nullptr, 0}, {empty.Get(), 0}, {two.Get(), -1}, {two.Get(), 2}};
    for (const auto& c : cases) {
        ResetError();
        EXPECT_EQ(KWORCSzListRemove(c.list, c.index), nullptr);
        ExpectError(ERR_BAD_PARAMETER);
        ResetError();
        EXPECT_EQ(KWORCSzListGet(c.list, c.index), nullptr);
        ExpectError(ERR_BAD_PARAMETER);
    }
    for (auto* remove : {KWORCSzListRemoveFirst, KWORCSzListRemoveLast}) {
        ResetError();
        EXPECT_EQ(remove(nullptr), nullptr);
        ExpectError(ERR_BAD_PARAMETER);
        EXPECT_EQ(remove(empty.Get()), nullptr);
    }
    EXPECT_EQ(Items(two.Get()), (std::vector<std::string>{"a", "b"}));
}

// Each end is taken once, leaving only the middle item.
TEST(SzListRemove, FirstAndLast) {
    SzListPtr list = MakeList({"a", "b", "c"});
    EXPECT_STREQ(KWORCSzListRemoveFirst(list.Get()), "a");
    EXPECT_STREQ(KWORCSzListRemoveLast(list.Get()), "c");
    EXPECT_EQ(Items(list.Get()), std::vector<std::string>{"b"});
    ExpectSound(list.Get());
}

// Clear reuses the same block, frees all of it except the header, and keeps the sort mode, so
// later inserts are still ordered. Clearing null is accepted.
TEST(SzListClear, KeepsBlockAndSortMode) {
    SzListPtr list = MakeList({"b", "a"}, KWOR_SZLIST_SORT_BYTES);
    KWORSZLIST* block = list.Get();
    KWORCSzListClear(list.Get());
    EXPECT_EQ(list.Get(), block);
    EXPECT_EQ(list->nItem, 0);
    EXPECT_EQ(list->nFree, 512 - kHeader);
    EXPECT_EQ(list->nSortMode, KWOR_SZLIST_SORT_BYTES);
    ExpectSound(list.Get());
    KWORCSzListClear(nullptr);
}

// Once a mode is set, each append goes where a bisection places it. Byte order puts uppercase
// first ("B" < "a"). Case order compares folded text, so "STRASSE" equals "straße" and, arriving
// later, goes in front of it.
TEST(SzListSorted, InsertsTakeTheirPlaceByBisection) {
    struct Case {
        int mode;
        std::vector<std::string> appended;
        std::vector<std::string> expected;
    } cases[] = {
        {KWOR_SZLIST_SORT_BYTES, {"b", "a", "c", "a"}, {"a", "a", "b", "c"}},
        {KWOR_SZLIST_SORT_BYTES, {"b", "B", "a"}, {"B", "a", "b"}},
        {KWOR_SZLIST_SORT_CASE, {"b", "C", "a"}, {"a", "b", "C"}},
        {KWOR_SZLIST_SORT_CASE, {"straße", "STRASSE"}, {"STRASSE", "straße"}},  // equal: goes in front
    };
    for (const auto& c : cases) {
        SzListPtr list(KWORCSzListAlloc(0));
        KWORCSzListSort(list.Get(), c.mode);
        for (const auto& s : c.appended) ASSERT_GE(KWORCSzListAppend(list.Address(), s.c_str()), 0);
        EXPECT_EQ(Items(list.Get()), c.expected);
        // An index far beyond the end is ignored in a sorted list.
        EXPECT_EQ(KWORCSzListInsert(list.Address(), 1000, "0"), 0);
        ExpectSound(list.Get());
    }
}

// For an absent text the search returns the bitwise complement of its insertion point: "a" belongs
// at 0, giving -1; "c" belongs at 1, giving ~1 = -2; "e" belongs at 2, giving -3.
TEST(SzListBSearch, ComplementOfTheInsertionPoint) {
    SzListPtr list = MakeList({"b", "d"}, KWOR_SZLIST_SORT_BYTES);
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"a", -1}, {"b", 0}, {"c", -2}, {"d", 1}, {"e", -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(KWORISzListBSearch(list.Get(), 1, 0, c.text, 0), c.expected) << c.text;
    }
    // With -1 as the second argument, even the present "b" gives -1.
    EXPECT_EQ(KWORISzListBSearch(list.Get(), -1, 0, "b", 0), -1);
}

// Find compares bytes and CaseFind compares folded text. Each refuses a list sorted in the other's
// order with -1 and ERR_BAD_PARAMETER, while an unsorted list accepts both. CaseFind matches
// "STRASSE" to "straße". In case order the items run alpha, Beta, straße, so "BETA" is at 1.
TEST(SzListFind, BySortMode) {
    struct Case {
        int mode;
        const char* text;
        int find;       // KWORCSzListFind
        int caseFind;   // KWORCSzListCaseFind
    } cases[] = {
        {KWOR_SZLIST_UNSORTED, "Beta", 1, 1},
        {KWOR_SZLIST_UNSORTED, "BETA", -1, 1},
        {KWOR_SZLIST_UNSORTED, "STRASSE", -1, 2},
        {KWOR_SZLIST_UNSORTED, "none", -1, -1},
        {KWOR_SZLIST_SORT_BYTES, "Beta", 0, -1},   // "Beta" < "alpha" < "straße"
        {KWOR_SZLIST_SORT_BYTES, "none", -1, -1},
        {KWOR_SZLIST_SORT_CASE, "BETA", -1, 1},
        {KWOR_SZLIST_SORT_CASE, "Strasse", -1, 2},
    };
    for (const auto& c : cases) {
        SzListPtr list = MakeList({"alpha", "Beta", "straße"}, c.mode);
        ResetError();
        EXPECT_EQ(KWORCSzListFind(list.Get(), c.text), c.find) << c.mode << " " << c.text;
        if (c.mode == KWOR_SZLIST_SORT_CASE) ExpectError(ERR_BAD_PARAMETER);
        ResetError();
        EXPECT_EQ(KWORCSzListCaseFind(list.Get(), c.text), c.caseFind) << c.mode << " " << c.text;
        if (c.mode == KWOR_SZLIST_SORT_BYTES) ExpectError(ERR_BAD_PARAMETER);
    }
    // A null list sets ERR_BAD_PARAMETER, while null text only returns -1.
    for (auto* find : {KWORCSzListFind, KWORCSzListCaseFind}) {
        SzListPtr list = MakeList({"a"});
        ResetError();
        EXPECT_EQ(find(nullptr, "a"), -1);
        ExpectError(ERR_BAD_PARAMETER);
        EXPECT_EQ(find(list.Get(), nullptr), -1);
    }
}

// The insert at 6 adds fillers at 4 and 5, and the byte sort drops them, returning their 2*kPtr
// slots to nFree. Case order leaves the relative order of "A" and "a" open, so the check folds
// items before comparing. Switching back to bytes re-sorts, and 0x11 is refused without touching
// the list.
TEST(SzListSort, DropsFillersAndSwitchingModesReSorts) {
    SzListPtr list(KWORCSzListAlloc(0));
    for (const char* s : {"b", "A", "a", "B"}) KWORCSzListAppend(list.Address(), s);
    ASSERT_EQ(KWORCSzListInsert(list.Address(), 6, "c"), 6);  // two filler items before it
    const int freeBefore = list->nFree;
    KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_BYTES);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"A", "B", "a", "b", "c"}));
    EXPECT_EQ(list->nFree, freeBefore + 2 * kPtr);
    ExpectSound(list.Get());

    KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_CASE);
    EXPECT_EQ(list->nSortMode, KWOR_SZLIST_SORT_CASE);
    std::vector<std::string> folded;
    for (const auto& s : Items(list.Get())) folded.push_back(s == "A" || s == "a" ? "a" : s == "c" ? "c" : "b");
    EXPECT_EQ(folded, (std::vector<std::string>{"a", "a", "b", "b", "c"}));
    EXPECT_EQ(KWORCSzListCaseFind(list.Get(), "C"), 4);

    KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_BYTES);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"A", "B", "a", "b", "c"}));
    EXPECT_EQ(KWORCSzListFind(list.Get(), "a"), 2);

    KWORCSzListSort(list.Get(), KWOR_SZLIST_UNSORTED);  // only marks it
    EXPECT_EQ(list->nSortMode, KWOR_SZLIST_UNSORTED);
    EXPECT_EQ(Items(list.Get()), (std::vector<std::string>{"A", "B", "a", "b", "c"}));

    ResetError();
    KWORCSzListSort(list.Get(), 0x11);
    ExpectError(ERR_BAD_PARAMETER);
    EXPECT_EQ(list->nSortMode, KWOR_SZLIST_UNSORTED);
    KWORCSzListSort(nullptr, KWOR_SZLIST_SORT_BYTES);
}

// A third of the items end in a byte that makes case comparison fail, yet the sort must keep every
// item. The check compares both sides as sorted multisets rather than checking order.
TEST(SzListSort, CaseOrderWithIllFormedItemsKeepsEveryItem) {
    SzListPtr list(KWORCSzListAlloc(0));
    std::vector<std::string> added;
    for (int i = 0; i < 200; ++i) {
        std::string s = std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
        if (i % 3 == 0) s += "\xFF";  // every comparison with it fails
        added.push_back(s);
        KWORCSzListAppend(list.Address(), s.c_str());
    }
    KWORCSzListSort(list.Get(), KWOR_SZLIST_SORT_CASE);
    std::vector<std::string> items = Items(list.Get());
    std::sort(items.begin(), items.end());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(items, added);
    ExpectSound(list.Get());
}

// Dump2Str writes whole items joined by the separator and returns the length without the
// terminator. When the next piece does not fit with its terminator, it stops, returns -1 with
// ERR_JOIN_TOO_LONG, and keeps what fit. "a,bc" needs 5 bytes, so size 4 yields "a", and "abc"
// with size 3 yields "". out[size] is never written.
TEST(SzListDump, JoinsWhatFits) {
    struct Case {
        std::vector<std::string> items;
        const char* separator;
        int size;
        int expected;
        const char* output;
    } cases[] = {
        {{"a", "bc"}, ",", 5, 4, "a,bc"},
        {{"a", "bc"}, ",", 4, -1, "a"},
        {{"a", "bc"}, ", ", 64, 5, "a, bc"},
        {{}, ",", 1, 0, ""},
        {{"abc"}, ",", 3, -1, ""},
        {{"", ""}, "--", 8, 2, "--"},
    };
    for (const auto& c : cases) {
        SzListPtr list = MakeList(c.items);
        char out[65];  // one byte past the largest size, to catch overruns
        std::fill(std::begin(out), std::end(out), '#');
        ResetError();
        EXPECT_EQ(KWORCSzListDump2Str(list.Get(), c.separator, out, c.size), c.expected);
        EXPECT_STREQ(out, c.output);
        if (c.expected < 0) ExpectError(ERR_JOIN_TOO_LONG);
        EXPECT_EQ(out[c.size], '#');
    }
}

// Fillers join as empty strings, so two fillers and "x" give ",,x" of length 3.
TEST(SzListDump, FillerItemsJoinAsEmptyStrings) {
    SzListPtr list(KWORCSzListAlloc(0));
    ASSERT_EQ(KWORCSzListInsert(list.Address(), 2, "x"), 2);
    char out[16];
    EXPECT_EQ(KWORCSzListDump2Str(list.Get(), ",", out, sizeof out), 3);
    EXPECT_STREQ(out, ",,x");
}

// Each bad argument, including a size of zero or below, returns -1 with ERR_BAD_PARAMETER. It also
// logs exactly one LOG_ERR line that starts with the function's tag and names the parameter error.
TEST(SzListDump, BadArgumentsAreLogged) {
    SzListPtr list = MakeList({"a"});
    char out[8];
    struct Case {
        const KWORSZLIST* list;
        const char* separator;
        char* out;
        int size;
    } cases[] = {
        {nullptr, ",", out, 8},
        {list.Get(), nullptr, out, 8},
        {list.Get(), ",", nullptr, 8},
        {list.Get(), ",", out, 0},
        {list.Get(), ",", out, -1},
    };
    for (const auto& c : cases) {
        zelm::test::ClearCapturedSyslog();
        ResetError();
        EXPECT_EQ(KWORCSzListDump2Str(c.list, c.separator, c.out, c.size), -1);
        ExpectError(ERR_BAD_PARAMETER);
        const auto lines = zelm::test::CapturedSyslog();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level(), LOG_ERR);
        EXPECT_EQ(lines[0].message.rfind("list_dump:", 0), 0u) << lines[0].message;
        EXPECT_NE(lines[0].message.find(" Parameter error"), std::string::npos) << lines[0].message;
    }
}

// One union check: both input lists with their modes, the flags passed, and the items and mode
// expected in the result.
struct UnionCase {
    const char* name;
    std::vector<std::string> a;
    int modeA;
    std::vector<std::string> b;
    int modeB;
    int flags;
    std::vector<std::string> expected;
    int expectedMode;
};

// Flags 0 merges into A and returns A; KWOR_SZLIST_OR_NEW returns a new list and leaves A as
// built, and B never changes. With both unsorted, B's missing items follow A's; only the new form
// keeps B's repeated "z". When only B is sorted, the in-place form removes A's items found in B
// and appends B, while the new form starts from B. When only A is sorted, the in-place result
// stays sorted but the new one is unsorted. Lists in the same order merge and keep it.
TEST(SzListOr, FourCasesInPlaceAndNew) {
    constexpr int kNew = KWOR_SZLIST_OR_NEW;
    constexpr int kBytes = KWOR_SZLIST_SORT_BYTES;
    constexpr int kCase = KWOR_SZLIST_SORT_CASE;
    const UnionCase cases[] = {
        {"unsorted", {"x", "y"}, 0, {"y", "z", "z"}, 0, 0, {"x", "y", "z"}, 0},
        {"unsorted new", {"x", "y"}, 0, {"y", "z", "z"}, 0, kNew, {"x", "y", "z", "z"}, 0},
        {"other sorted", {"c", "a", "d", "c"}, 0, {"b", "c"}, kBytes, 0, {"a", "d", "b", "c"}, 0},
        {"other sorted new", {"c", "a", "d", "c"}, 0, {"b", "c"}, kBytes, kNew, {"b", "c", "a", "d"}, 0},
        {"other case sorted", {"C", "a"}, 0, {"b", "c"}, kCase, 0, {"a", "b", "c"}, 0},
        {"first sorted", {"a", "c"}, kBytes, {"d", "b", "d", "a"}, 0, 0, {"a", "b", "c", "d"}, kBytes},
        {"first sorted new", {"a", "c"}, kBytes, {"d", "b", "d", "a"}, 0, kNew, {"a", "c", "d", "b"}, 0},
        {"first case sorted", {"Abc"}, kCase, {"aBC", "x"}, 0, 0, {"Abc", "x"}, kCase},
        {"both sorted", {"a", "c"}, kBytes, {"b", "c"}, kBytes, 0, {"a", "b", "c"}, kBytes},
        {"both sorted new", {"a", "c"}, kBytes, {"b", "c"}, kBytes, kNew, {"a", "b", "c"}, kBytes},
        {"both case sorted", {"a", "C"}, kCase, {"b", "c", "D"}, kCase, 0, {"a", "b", "C", "D"}, kCase},
        {"both case sorted new", {"a", "C"}, kCase, {"b", "c", "D"}, kCase, kNew, {"a", "b", "C", "D"}, kCase},
        {"empty other", {"a"}, 0, {}, kBytes, 0, {"a"}, 0},
        {"empty first", {}, kBytes, {"b", "a"}, 0, kNew, {"b", "a"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SzListPtr a = MakeList(c.a, c.modeA);
        SzListPtr b = MakeList(c.b, c.modeB);
        const auto bBefore = Items(b.Get());
        KWORSZLIST* result = KWORCSzListOr(a.Address(), b.Get(), c.flags);
        ASSERT_NE(result, nullptr);
        // Only a new list belongs to the test; an in-place result is A itself, which is already
        // owned.
        SzListPtr owned(c.flags == kNew ? result : nullptr);
        if (c.flags == 0) {
            EXPECT_EQ(result, a.Get());
        } else {
            EXPECT_EQ(Items(a.Get()), c.a);
            EXPECT_EQ(a->nSortMode, c.modeA);
        }
        EXPECT_EQ(Items(result), c.expected);
        EXPECT_EQ(result->nSortMode, c.expectedMode);
        EXPECT_EQ(Items(b.Get()), bBefore);
        ExpectSound(result);
    }
}

// A's fillers are dropped, the hundred added items force growth, and the result is A at its new
// address.
TEST(SzListOr, InPlaceGrowsAndDropsFillerItems) {
    SzListPtr a(KWORCSzListAlloc(0));
    ASSERT_EQ(KWORCSzListInsert(a.Address(), 2, "x"), 2);
    std::vector<std::string> bItems, expected{"x"};
    for (int i = 0; i < 100; ++i) bItems.push_back("item-" + std::to_string(i));
    expected.insert(expected.end(), bItems.begin(), bItems.end());
    SzListPtr b = MakeList(bItems);
    KWORSZLIST* result = KWORCSzListOr(a.Address(), b.Get(), 0);
    ASSERT_EQ(result, a.Get());
    EXPECT_GT(a->nSize, 512);
    EXPECT_EQ(Items(a.Get()), expected);
    ExpectSound(a.Get());
}

// Uniting a list with itself leaves its items, duplicates included, unchanged in every mode and
// with both flags.
TEST(SzListOr, WithItself) {
    const std::vector<std::string> items{"b", "a", "b", "c"};
    for (int mode : {KWOR_SZLIST_UNSORTED, KWOR_SZLIST_SORT_BYTES, KWOR_SZLIST_SORT_CASE}) {
        for (int flags : {0, int{KWOR_SZLIST_OR_NEW}}) {
            SCOPED_TRACE(std::to_string(mode) + "/" + std::to_string(flags));
            SzListPtr a = MakeList(items, mode);
            const auto before = Items(a.Get());
            KWORSZLIST* result = KWORCSzListOr(a.Address(), a.Get(), flags);
            ASSERT_NE(result, nullptr);
            SzListPtr owned(flags != 0 ? result : nullptr);
            EXPECT_EQ(Items(result), before);
            EXPECT_EQ(Items(a.Get()), before);
            ExpectSound(result);
        }
    }
}

// Null lists, a case-sorted B against a byte-sorted A, an unknown mode on either side and an
// unknown flag bit each give null with ERR_BAD_PARAMETER. A keeps its item.
TEST(SzListOr, Failures) {
    SzListPtr bytes = MakeList({"a"}, KWOR_SZLIST_SORT_BYTES);
    SzListPtr folded = MakeList({"a"}, KWOR_SZLIST_SORT_CASE);
    SzListPtr odd = MakeList({"a"});
    // Writing the mode field directly gives a list whose mode no sort call accepts.
    odd->nSortMode = 0x11;
    KWORSZLIST* none = nullptr;
    struct Case {
        KWORSZLIST** a;
        const KWORSZLIST* b;
        int flags;
    } cases[] = {
        {nullptr, bytes.Get(), 0},
        {&none, bytes.Get(), 0},
        {bytes.Address(), nullptr, 0},
        {bytes.Address(), folded.Get(), 0},
        {bytes.Address(), folded.Get(), KWOR_SZLIST_OR_NEW},
        {bytes.Address(), odd.Get(), 0},
        {odd.Address(), bytes.Get(), 0},
        {bytes.Address(), folded.Get(), 0x2000},
    };
    for (const auto& c : cases) {
        ResetError();
        EXPECT_EQ(KWORCSzListOr(c.a, c.b, c.flags), nullptr);
        ExpectError(ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(Items(bytes.Get()), std::vector<std::string>{"a"});
}

// A case comparison that fails part way through the merge gives null with ERR_UNICODE. A keeps its
// items and mode, so no partial merge is left behind, and the new-list form fails the same way.
TEST(SzListOr, FailedCaseComparisonLeavesTheListAsItWas) {
    SzListPtr a = MakeList({"a", "m\xFF", "z"}, KWOR_SZLIST_SORT_CASE);
    // "zz" outlasts every well-formed item of A, so the merge must meet the broken one.
    SzListPtr b = MakeList({"b", "n", "y", "zz"}, KWOR_SZLIST_SORT_CASE);
    const auto before = Items(a.Get());
    ResetError();
    EXPECT_EQ(KWORCSzListOr(a.Address(), b.Get(), 0), nullptr);
    ExpectError(ERR_UNICODE);
    EXPECT_EQ(Items(a.Get()), before);
    EXPECT_EQ(a->nSortMode, KWOR_SZLIST_SORT_CASE);
    ExpectSound(a.Get());
    EXPECT_EQ(KWORCSzListOr(a.Address(), b.Get(), KWOR_SZLIST_OR_NEW), nullptr);
}

}  // namespace
