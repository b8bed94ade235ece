#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/szlist.h"
#include "platform/unicode.h"
#include "szlist_block.h"

namespace {
constexpr char kSourceName[] = "list_or";

using namespace platform_detail;
using platform::SzListPtr;

int64_t BytesInUse(const KWORSZLIST* list) {
    return int64_t{list->nSize} - list->nFree;
}

// An exact copy of the list in a block of its own.
SzListPtr CloneList(const KWORSZLIST* list) {
    SzListPtr copy(static_cast<KWORSZLIST*>(std::malloc(static_cast<size_t>(list->nSize))));
    if (!copy) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return copy;
    }
    const auto* base = reinterpret_cast<const char*>(list);
    auto* copyBase = reinterpret_cast<char*>(copy.Get());
    auto relocate = [&](const char* p) { return copyBase + (p - base); };
    const size_t stringBytes = static_cast<size_t>(base + list->nSize - list->pStrLow);
    std::memcpy(copy.Get(), list, static_cast<size_t>(kListHeaderBytes + list->nItem * kListItemBytes));
    std::memcpy(relocate(list->pStrLow), list->pStrLow, stringBytes);
    copy->szEmpty = relocate(list->szEmpty);
    *copy->szEmpty = '\0';
    copy->pStrLow = relocate(list->pStrLow);
    for (int i = 0; i < list->nItem; ++i) copy->rgszItem[i] = relocate(list->rgszItem[i]);
    return copy;
}

// Equality lookup with the comparison of `mode`: bisection in a list sorted
// in that mode, a linear search otherwise.
bool Contains(const KWORSZLIST* list, const char* sz, int mode) {
    return (mode == KWOR_SZLIST_SORT_CASE ? KWORCSzListCaseFind(list, sz) : KWORCSzListFind(list, sz)) >= 0;
}

// -1, 0, 1 in the order of `mode`; -2 when the case comparison fails.
int CompareInMode(const char* a, const char* b, int mode) {
    if (mode == KWOR_SZLIST_SORT_CASE) return KWORCUnicodeUTF8StrCaseCmp(a, b);
    const int order = std::strcmp(a, b);
    return (order > 0) - (order < 0);
}

// The union being built: R is the caller's list (in place) or a new list.
// In place A is R, whose block growth replaces, so A's initial items are
// read from R (appends only go to its end); a new R leaves A untouched.
class Union {
public:
    Union(KWORSZLIST** ppResult, const KWORSZLIST* a, const KWORSZLIST* b, bool fresh)
        : ppResult_(ppResult),
          a_(fresh ? a : nullptr),
          b_(b),
          fresh_(fresh),
          aItems_(a->nItem),
          aMode_(a->nSortMode) {}

    bool BothUnsorted() {
        if (fresh_ && !AppendAllOf(a_)) return false;
        for (int j = 0; j < b_->nItem; ++j) {
            const char* item = b_->rgszItem[j];
            if (IsFiller(b_, item)) continue;
            // In place R is A, so strings repeated in B are added once.
            const KWORSZLIST* seen = fresh_ ? a_ : R();
            if (KWORCSzListFind(seen, item) < 0 && !Append(item)) return false;
        }
        return true;
    }

    bool OnlyOtherSorted() {
        if (!AppendAllOf(b_)) return false;
        const int mode = b_->nSortMode;
        if (fresh_) {
            for (int i = 0; i < aItems_; ++i) {
                const char* item = a_->rgszItem[i];
                if (!IsFiller(a_, item) && !Contains(b_, item, mode) && !Append(item)) return false;
            }
            return true;
        }
        for (int i = 0, at = 0; i < aItems_; ++i) {
            if (Contains(b_, R()->rgszItem[at], mode)) {
                KWORCSzListRemove(R(), at);
            } else {
                ++at;
            }
        }
        return true;
    }

    bool OnlyFirstSorted() {
        const int mode = aMode_;
        if (fresh_) {
            if (!AppendAllOf(a_)) return false;
        } else {
            R()->nSortMode = KWOR_SZLIST_UNSORTED;
        }
        for (int j = 0; j < b_->nItem; ++j) {
            const char* item = b_->rgszItem[j];
            if (!IsFiller(b_, item) && !Contains(R(), item, mode) && !Append(item)) return false;
        }
        if (!fresh_) KWORCSzListSort(R(), mode);
        return true;
    }

    bool BothSorted() {
        const int mode = aMode_;
        if (!fresh_) R()->nSortMode = KWOR_SZLIST_UNSORTED;
        int i = 0, j = 0;
        while (i < aItems_ || j < b_->nItem) {
            int order = i >= aItems_ ? 1 : j >= b_->nItem ? -1 : CompareInMode(AItem(i), b_->rgszItem[j], mode);
            if (order == -2) return false;
            if (order <= 0) {
                if (fresh_ && !Append(AItem(i))) return false;
                ++i;
            } else if (!Append(b_->rgszItem[j])) {
                return false;
            }
            if (order >= 0) ++j;
        }
        KWORCSzListSort(R(), mode);
        return true;
    }

private:
    KWORSZLIST* R() const { return *ppResult_; }
    const char* AItem(int i) const { return (fresh_ ? a_ : R())->rgszItem[i]; }
    bool Append(const char* sz) { return KWORCSzListAppend(ppResult_, sz) >= 0; }
    bool AppendAllOf(const KWORSZLIST* list) {
        for (int i = 0; i < list->nItem; ++i) {
            const char* item = list->rgszItem[i];
            if (!IsFiller(list, item) && !Append(item)) return false;
        }
        return true;
    }

    KWORSZLIST** ppResult_;
    const KWORSZLIST* a_;  // only for a new R
    const KWORSZLIST* b_;
    bool fresh_;
    int aItems_;
    int aMode_;
};

bool BuildUnion(Union& u, int modeA, int modeB) {
    if (modeA == KWOR_SZLIST_UNSORTED) return modeB == KWOR_SZLIST_UNSORTED ? u.BothUnsorted() : u.OnlyOtherSorted();
    return modeB == KWOR_SZLIST_UNSORTED ? u.OnlyFirstSorted() : u.BothSorted();
}
}  // namespace

KWORSZLIST* KWORCSzListOr(KWORSZLIST** ppList, const KWORSZLIST* pOther, int nFlags) {
    if (ppList == nullptr || *ppList == nullptr || pOther == nullptr || (nFlags & ~KWOR_SZLIST_OR_NEW) != 0) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }
    KWORSZLIST* a = *ppList;
    const int modeA = a->nSortMode;
    const int modeB = pOther->nSortMode;
    if (!IsKnownSortMode(modeA) || !IsKnownSortMode(modeB) ||
        (modeA != KWOR_SZLIST_UNSORTED && modeB != KWOR_SZLIST_UNSORTED && modeA != modeB)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return nullptr;
    }

    if ((nFlags & KWOR_SZLIST_OR_NEW) != 0) {
        const int64_t bytes = BytesInUse(a) + BytesInUse(pOther);
        SzListPtr result(bytes > kListMaxSize ? nullptr : KWORCSzListAlloc(static_cast<int>(bytes)));
        if (!result) {
            KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        Union u(result.Address(), a, pOther, true);
        return BuildUnion(u, modeA, modeB) ? result.Release() : nullptr;
    }

    // The other list is read while this one is compacted, appended to and
    // moved by growth; a list united with itself is read from a copy.
    SzListPtr selfCopy;
    if (pOther == a) {
        selfCopy = CloneList(a);
        if (!selfCopy) return nullptr;
        pOther = selfCopy.Get();
    }
    KWORISzListCompact(a);
    const int keptItems = a->nItem;
    Union u(ppList, a, pOther, false);
    if (BuildUnion(u, modeA, modeB)) return *ppList;
    // Nothing half-done: drop what was appended and restore the order.
    KWORSZLIST* list = *ppList;
    list->nFree = static_cast<int32_t>(list->nFree + (list->nItem - keptItems) * kListItemBytes);
    list->nItem = keptItems;
    list->nSortMode = modeA;
    return nullptr;
}
