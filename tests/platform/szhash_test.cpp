// The string hash: its hash function and slot order (which fix the order of
// keys appended to files), growth, tombstones, and a model check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/szhash.h"
#include "support/szlist_items.h"

namespace {

using platform::SzHashPtr;
using platform::SzListPtr;

// These are the header and slot sizes on a 64-bit build, and PoolStart depends on them.
constexpr int64_t kHeader = 24;  // four int32 and a pointer
constexpr int64_t kSlotBytes = 16;

// The pool follows the slot array in the same block: with 31 slots it starts 24 + 31·16 = 520
// bytes in.
char* PoolStart(KWORSZHASH* hash) {
    return reinterpret_cast<char*>(hash) + kHeader + hash->nSlot * kSlotBytes;
}

// The invariants every operation keeps.
void ExpectSound(KWORSZHASH* hash) {
    // Slots with a null key (empty or removed) are skipped. For every other slot, the key lies in
    // the pool, the value starts below pPoolNext, and Find maps the key back to that slot. The
    // live slots must equal nEntry, and the used plus free pool bytes must end exactly at
    // PoolStart + nPoolSize.
    SCOPED_TRACE("hash block");
    int live = 0;
    for (int i = 0; i < hash->nSlot; ++i) {
        const KWORSZHASHSLOT& slot = hash->rgSlot[i];
        if (slot.szKey == nullptr) continue;
        ++live;
        ASSERT_GE(slot.szKey, PoolStart(hash));
        ASSERT_LT(slot.szValue, hash->pPoolNext);
        EXPECT_EQ(KWORISzHashFind(hash, slot.szKey), i) << slot.szKey;
    }
    EXPECT_EQ(live, hash->nEntry);
    EXPECT_EQ(hash->pPoolNext + hash->nPoolFree, PoolStart(hash) + hash->nPoolSize);
}

// Returns the keys in the order KWORCSzHashEnumKey appends them, which the tests below show is
// slot order.
std::vector<std::string> Keys(const KWORSZHASH* hash) {
    SzListPtr list(KWORCSzListAlloc(0));
    EXPECT_GE(KWORCSzHashEnumKey(hash, list.Address()), 0);
    return zelm::test::Items(list.Get());
}

// Worked examples: "a" is 97, and 97 mod 31 = 4 while 97 mod 119 = 97. For "abcde", the word
// "abcd" has home 13 and 'e' adds 101, so 13 + 101 = 114 and 114 mod 31 = 21. Five 0xff bytes give
// 0xffffffff + 0xff, which wraps to 254, and 254 mod 31 = 6. A null key or zero slots gives -1.
TEST(SzHashKey, SumsLittleEndianWordsModuloTheSlotCount) {
    struct Case {
        const char* key;
        int slots;
        int home;
    } cases[] = {
        {"", 31, 0},        {"a", 31, 4},     {"abc", 31, 25},  {"abcd", 31, 13}, {"abcde", 31, 21},
        {"\xff\xff\xff\xff\xff", 31, 6},  // the sum wraps at 2^32; bytes are unsigned
        {"#", 31, 4},       {"B", 31, 4},     {"a", 119, 97},   {"a", 1, 0},
        {nullptr, 31, -1},  {"a", 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(KWORISzHashKey(c.key, c.slots), c.home) << (c.key ? c.key : "(null)");
}

TEST(SzHashAlloc, OneBlockOf31SlotsAndAPoolOfAtLeast512Bytes) {
    // A request below 512 gets a 512-byte pool, and 4096 is kept. Every block has 31 empty slots
    // and an empty pool starting at PoolStart. Freeing null is accepted.
    for (const auto& [requested, pool] : std::vector<std::pair<int, int>>{{0, 512}, {-5, 512}, {100, 512}, {4096, 4096}}) {
        SzHashPtr hash(KWORCSzHashAlloc(requested));
        ASSERT_TRUE(hash);
        EXPECT_EQ(hash->nPoolSize, pool);
        EXPECT_EQ(hash->nPoolFree, pool);
        EXPECT_EQ(hash->nSlot, 31);
        EXPECT_EQ(hash->nEntry, 0);
        EXPECT_EQ(hash->pPoolNext, PoolStart(hash.Get()));
        for (int i = 0; i < 31; ++i) EXPECT_TRUE(hash->rgSlot[i].szKey == nullptr && hash->rgSlot[i].szValue == nullptr);
    }
    KWORCSzHashFree(nullptr);
}

TEST(SzHashAlloc, RefusesBlocksWhoseCountsDoNotFitTheirFields) {
    struct Case {
        int64_t slots, pool;
    } cases[] = {{int64_t{INT32_MAX} + 1, 512}, {31, int64_t{INT32_MAX} + 1}, {0, 512}, {31, -1}};
    for (const auto& c : cases) {
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KWORISzHashAllocator(c.slots, c.pool), nullptr);
        EXPECT_EQ(KWORCErrGet(), ERR_OUT_OF_MEMORY);
        EXPECT_STREQ(KWORCErrFileGet(), "hash_allocator");
    }
    SzHashPtr hash(KWORCSzHashAlloc(0));
    EXPECT_EQ(KWORISzHashGrow(hash.Get(), int64_t{INT32_MAX} + 1), nullptr);
    EXPECT_EQ(hash->nSlot, 31) << "a failed growth leaves the block as it was";
}

TEST(SzHashSetValue, StoresInHomeSlotsAndEnumeratesInSlotOrder) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // The home slots are 25, 4, 13 and 0, so enumeration gives "", "a", "abcd", "abc".
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "abc", "3"), 25);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "a", "1"), 4);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "abcd", "4"), 13);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "", "empty"), 0);
    EXPECT_EQ(Keys(hash.Get()), (std::vector<std::string>{"", "a", "abcd", "abc"}));
    EXPECT_EQ(hash->nEntry, 4);
    // Pairs fill the pool upwards, key then value.
    EXPECT_EQ(hash->rgSlot[25].szKey, PoolStart(hash.Get()));
    EXPECT_EQ(hash->rgSlot[25].szValue, PoolStart(hash.Get()) + 4);
    // Each pair takes the key, a NUL, the value and a NUL: 6 + 4 + 7 + 7 = 24 bytes, leaving 488.
    EXPECT_EQ(hash->nPoolFree, 512 - (4 + 2) - (2 + 2) - (5 + 2) - (1 + 6));
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "abcd"), "4");
    EXPECT_EQ(KWORCSzHashGetValue(hash.Get(), "zzz"), nullptr);
    ExpectSound(hash.Get());
}

TEST(SzHashSetValue, CollisionsProbeForwardAndWrap) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // 'a', '#' and 'B' all have home slot 4.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "a", "1"), 4);
    // The probe steps forward one slot at a time from the taken home slot.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "#", "2"), 5);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "B", "3"), 6);
    // Home slot 30 ('\x1e' = 30), then 0 is taken by the empty key: wrap to 1.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "\x1e", "x"), 30);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "", "e"), 0);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "=", "y"), 1);  // '=' is 61: home 30
    EXPECT_EQ(Keys(hash.Get()), (std::vector<std::string>{"", "=", "a", "#", "B", "\x1e"}));
    ExpectSound(hash.Get());
}

TEST(SzHashSetValue, ReplacingAValue) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // 107 mod 31 = 14.
    ASSERT_EQ(KWORCSzHashSetValue(hash.Address(), "k", "long value"), 14);  // 'k' is 107
    const int free0 = hash->nPoolFree;
    const char* stored = hash->rgSlot[14].szValue;
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "k", "short"), 14);
    EXPECT_EQ(hash->nPoolFree, free0) << "a value that is not longer reuses its bytes";
    EXPECT_EQ(hash->rgSlot[14].szValue, stored);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "k", "a longer value"), 14);
    // "a longer value" is 14 bytes plus a NUL, so 15 new bytes. The old value's bytes are not
    // reclaimed.
    EXPECT_EQ(hash->nPoolFree, free0 - 15) << "a longer one takes new bytes";
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "k"), "a longer value");
    EXPECT_EQ(hash->nEntry, 1);
    ExpectSound(hash.Get());
}

TEST(SzHashSetValue, TheTwentyFifthKeyRebuildsWith119Slots) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // With 24 keys present only 7/31 ≈ 0.23 of the slots are free, so adding the 25th rebuilds the
    // block. 119 is 4·31 − 5 and 471 is 4·119 − 5. The block moves, which is why the set takes the
    // address of the caller's pointer.
    for (int i = 0; i < 24; ++i) {
        ASSERT_GE(KWORCSzHashSetValue(hash.Address(), ("key" + std::to_string(i)).c_str(), "v"), 0);
    }
    EXPECT_EQ(hash->nSlot, 31) << "23 keys leave more than a quarter free, so the 24th fits";
    const KWORSZHASH* before = hash.Get();
    ASSERT_GE(KWORCSzHashSetValue(hash.Address(), "key24", "v"), 0);
    EXPECT_EQ(hash->nSlot, 119);
    EXPECT_NE(hash.Get(), before);
    EXPECT_EQ(hash->nEntry, 25);
    for (int i = 0; i < 25; ++i) EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), ("key" + std::to_string(i)).c_str()), "v");
    ExpectSound(hash.Get());
    for (int i = 25; i < 91; ++i) ASSERT_GE(KWORCSzHashSetValue(hash.Address(), ("key" + std::to_string(i)).c_str(), "v"), 0);
    // 90 present leave 29/119 ≈ 0.24 free, while 89 leave 30/119 ≈ 0.252.
    EXPECT_EQ(hash->nSlot, 471) << "the insert with 90 keys present grows 119 slots";
    ExpectSound(hash.Get());
}

TEST(SzHashSetValue, PoolGrowsInProportionToTheAveragePair) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // No entries yet: the pool grows by the bytes needed per free slot.
    const std::string big(597, 'b');
    // The pair "k" plus 597 bytes takes 2 + 598 = 600 bytes, more than the 512 free. The pool
    // grows by 600 for each of the 31 free slots plus 600 for the pair itself, giving 19712.
    ASSERT_GE(KWORCSzHashSetValue(hash.Address(), "k", big.c_str()), 0);
    EXPECT_EQ(hash->nPoolSize, 512 + 600 * 31 + 600);
    EXPECT_EQ(hash->nSlot, 31);
    // With entries: nPoolSize / nEntry (truncated) per free slot.
    SzHashPtr two(KWORCSzHashAlloc(0));
    ASSERT_GE(KWORCSzHashSetValue(two.Address(), "a", "1"), 0);
    ASSERT_GE(KWORCSzHashSetValue(two.Address(), "b", "2"), 0);
    ASSERT_GE(KWORCSzHashSetValue(two.Address(), "c", big.c_str()), 0);
    // Two entries in a 512-byte pool give 256 per pair, times 29 free slots, plus 600: 8536. Only
    // the two 4-byte short pairs and the new 600-byte pair are in use.
    EXPECT_EQ(two->nPoolSize, 512 + 256 * 29 + 600);
    EXPECT_EQ(two->nPoolFree, two->nPoolSize - 8 - 600) << "the rebuild copied only the live pairs";
    ExpectSound(two.Get());
}

TEST(SzHashRemoveKey, LeavesATombstoneThatKeepsProbeChains) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    KWORCSzHashSetValue(hash.Address(), "a", "1");
    KWORCSzHashSetValue(hash.Address(), "#", "2");
    KWORCSzHashSetValue(hash.Address(), "B", "3");
    // The removed value is returned. The slot's key becomes null but its value pointer stays, so
    // the lookup of "B" at slot 6 keeps probing past slot 5.
    EXPECT_STREQ(KWORCSzHashRemoveKey(hash.Get(), "#"), "2");
    EXPECT_EQ(hash->rgSlot[5].szKey, nullptr);
    EXPECT_NE(hash->rgSlot[5].szValue, nullptr);
    EXPECT_EQ(hash->nEntry, 2);
    EXPECT_EQ(KWORCSzHashGetValue(hash.Get(), "#"), nullptr);
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "B"), "3") << "found past the tombstone";
    EXPECT_EQ(Keys(hash.Get()), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(KWORCSzHashRemoveKey(hash.Get(), "#"), nullptr);

    // A new key of the same home takes the tombstone.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "\x80", "4"), 5);
    // A key removed from its home slot comes back at the first key-less slot after it.
    KWORCSzHashRemoveKey(hash.Get(), "a");
    // '\x80' is 128 and 128 mod 31 = 4, so it landed on the tombstone at 5. Re-added, "a" is
    // placed at 7, past '\x80' and 'B', and is now enumerated last.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "a", "5"), 7);
    EXPECT_EQ(Keys(hash.Get()), (std::vector<std::string>{"\x80", "B", "a"}));
    ExpectSound(hash.Get());
}

TEST(SzHashSetValue, RefusesNullArgumentsAndChangesNothing) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    KWORCSzHashSetValue(hash.Address(), "k", "v");
    KWORSZHASH* none = nullptr;
    // A null value, null key, null pointer or pointer to a null hash each return -1 and leave the
    // entry as it was.
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), "k", nullptr), -1);
    EXPECT_EQ(KWORCSzHashSetValue(hash.Address(), nullptr, "v"), -1);
    EXPECT_EQ(KWORCSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(KWORCSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "k"), "v");
    EXPECT_EQ(hash->nEntry, 1);
    EXPECT_EQ(KWORCSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(KWORCSzHashGetValue(hash.Get(), nullptr), nullptr);
    EXPECT_EQ(KWORCSzHashRemoveKey(nullptr, "k"), nullptr);
}

TEST(SzHashEnumKey, CountsWithoutAListAndLeavesItAloneWhenEmpty) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    SzListPtr list = zelm::test::MakeList({"x"});
    // An empty hash returns 0 and leaves the list alone. With a null list the keys are only
    // counted. Otherwise they are appended after "x" in slot order: 'a' at 4, then 'b' at 5.
    EXPECT_EQ(KWORCSzHashEnumKey(hash.Get(), list.Address()), 0);
    EXPECT_EQ(list->nItem, 1);
    KWORCSzHashSetValue(hash.Address(), "a", "1");
    KWORCSzHashSetValue(hash.Address(), "b", "2");
    EXPECT_EQ(KWORCSzHashEnumKey(hash.Get(), nullptr), 2);
    EXPECT_EQ(KWORCSzHashEnumKey(hash.Get(), list.Address()), 2);
    EXPECT_EQ(zelm::test::Items(list.Get()), (std::vector<std::string>{"x", "a", "b"}));
    EXPECT_EQ(KWORCSzHashEnumKey(nullptr, nullptr), -1);
}

// Values taken from the hash itself survive the rebuild their own set causes.
TEST(SzHashSetValue, KeysAndValuesFromTheSameHash) {
    SzHashPtr hash(KWORCSzHashAlloc(0));
    // The 300-byte value makes forty copies outgrow the pool, so some sets rebuild while their
    // value pointer still points into the old block.
    KWORCSzHashSetValue(hash.Address(), "src", std::string(300, 's').c_str());
    for (int i = 0; i < 40; ++i) {
        const char* value = KWORCSzHashGetValue(hash.Get(), "src");
        ASSERT_GE(KWORCSzHashSetValue(hash.Address(), ("copy" + std::to_string(i)).c_str(), value), 0);
    }
    // The key pointer comes from the hash's own slot, so it points into the pool that the set may
    // rebuild.
    const char* key = hash->rgSlot[KWORISzHashFind(hash.Get(), "copy7")].szKey;
    ASSERT_GE(KWORCSzHashSetValue(hash.Address(), key, "changed"), 0);
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "copy7"), "changed");
    EXPECT_EQ(std::string(KWORCSzHashGetValue(hash.Get(), "copy39")), std::string(300, 's'));
    // A shorter value out of its own bytes.
    ASSERT_GE(KWORCSzHashSetValue(hash.Address(), "src", KWORCSzHashGetValue(hash.Get(), "src") + 290), 0);
    EXPECT_STREQ(KWORCSzHashGetValue(hash.Get(), "src"), "ssssssssss");
    ExpectSound(hash.Get());
}

TEST(SzHash, BehavesLikeAMapUnderRandomSetsAndRemoves) {
    // The fixed seed makes every run the same. Keys come from 600 names, about a third of the
    // steps are removes, and the std::map is the reference. After each step the entry counts must
    // match and at least one slot must stay free.
    std::mt19937 random(7);
    SzHashPtr hash(KWORCSzHashAlloc(0));
    std::map<std::string, std::string> model;
    for (int step = 0; step < 20000; ++step) {
        const std::string key = "k" + std::to_string(random() % 600);
        if (random() % 3 == 0) {
            const char* removed = KWORCSzHashRemoveKey(hash.Get(), key.c_str());
            const auto it = model.find(key);
            ASSERT_EQ(removed != nullptr, it != model.end()) << key;
            if (it != model.end()) {
                EXPECT_EQ(removed, it->second);
                model.erase(it);
            }
        } else {
            const std::string value(random() % 40, static_cast<char>('a' + step % 26));
            ASSERT_GE(KWORCSzHashSetValue(hash.Address(), key.c_str(), value.c_str()), 0);
            model[key] = value;
        }
        ASSERT_EQ(hash->nEntry, static_cast<int>(model.size()));
        ASSERT_GT(static_cast<float>(hash->nSlot - hash->nEntry) / hash->nSlot, 0.0F);
    }
    for (const auto& [key, value] : model) EXPECT_EQ(KWORCSzHashGetValue(hash.Get(), key.c_str()), value);
    EXPECT_EQ(KWORCSzHashEnumKey(hash.Get(), nullptr), static_cast<int>(model.size()));
    ExpectSound(hash.Get());
}

}  // namespace
