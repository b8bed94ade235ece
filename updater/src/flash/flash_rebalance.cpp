#include "flash/flash_internal.h"

namespace {

constexpr char kOp[] = "ErrUPDTAdjustPartitionSize";

// A partition that may give blocks: neither fixed nor the boot loader.
bool CanLend(const UPDT_PATCH_INFO& row) {
    return row.szPart != nullptr && UPDTIsFixedPartition(row.szPart) == 0 && !updater_flash::IsBootLoader(row.szPart);
}

// The earliest lender with the largest balance, other than row `needy`; -1 when none.
int PickDonor(const UPDT_PATCH_INFO* pTable, int cRows, int needy) {
    int donor = -1;
    for (int j = 0; j < cRows; ++j) {
        if (j == needy || !CanLend(pTable[j])) continue;
        if (donor < 0 || pTable[j].balance > pTable[donor].balance) donor = j;
    }
    return donor;
}

// Every row that needs blocks gets them, one at a time, from the row that
// has most to spare at that moment.
int Lend(UPDT_PATCH_INFO* pTable, int cRows) {
    for (int i = 0; i < cRows; ++i) {
        while (pTable[i].balance < 0) {
            const int donor = PickDonor(pTable, cRows, i);
            if (donor < 0 || pTable[donor].balance < 1) {
                UPDT_LOG_OP(kOp, "negative balance");
                return -1;
            }
            --pTable[donor].balance;
            --pTable[donor].extra;
            ++pTable[i].balance;
            ++pTable[i].extra;
        }
    }
    return 0;
}

// The movable partitions lie back to back: each moves by the blocks its
// predecessors gained or lost and grows or shrinks by its own. Whatever
// moves or resizes is rewritten.
void Shift(UPDT_PATCH_INFO* pTable, int cRows) {
    const int64_t blockSize = gEraseBlockSize;
    int64_t shift = 0;
    for (int r = 0; r < cRows && pTable[r].szPart != nullptr; ++r) {
        UPDT_PATCH_INFO& row = pTable[r];
        if (UPDTIsFixedPartition(row.szPart) != 0) continue;
        if (row.extra == 0 && shift == 0) continue;
        row.fneedupdate = 1;
        row.start = static_cast<uint32_t>(row.start + blockSize * shift);
        row.size = static_cast<uint32_t>(row.size + blockSize * row.extra);
        shift += row.extra;
    }
}

}  // namespace

int ErrUPDTAdjustPartitionSize(UPDT_PATCH_INFO* pTable, int cRows) {
    if (pTable == nullptr) {
        UPDT_LOG_OP(kOp, "parameter error");
        return -1;
    }
    if (cRows <= 0) return 0;
    if (Lend(pTable, cRows) != 0) return -1;
    Shift(pTable, cRows);
    return 0;
}
