/*
 * Rewrites a key/value file so that the keys in one hash get new values and the keys in another
 * disappear. KWORCFileSetKeys checks its arguments and opens the old file, then lets RewriteFile
 * supply the output stream. WriteContent passes each old line through KWORILineKeyMoveHash2File
 * and then has AppendKeys add the set keys that no line carried. Both hashes are consumed: a key
 * is removed from its hash once its line is replaced or dropped, so the set keys still left at the
 * end are exactly the ones appended. The result counts the lines replaced, dropped or appended.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/heap_ptr.h"
#include "keyvalue_line.h"
#include "keyvalue_write.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "file_set_keys";

using namespace platform_detail;
using platform::SzListPtr;

constexpr int kKeyListBytes = 1024;
constexpr mode_t kNewFileMode = 0644;

// Keys are written as they stand: every key (the empty key aside, which is
// never written) and every value must read back as itself.
bool HoldsWritablePairs(const KWORSZHASH* hash) {
    // Tombstones left by earlier removals have a null key and are skipped like empty slots.
    for (int32_t i = 0; i < hash->nSlot; ++i) {
        const KWORSZHASHSLOT& slot = hash->rgSlot[i];
        if (slot.szKey == nullptr) continue;
        // The empty key passes this check because AppendKeys skips it.
        if ((*slot.szKey != '\0' && !IsWritableKey(slot.szKey)) || !IsWritableValue(slot.szValue)) return false;
    }
    return true;
}

// One line of the old file through the two hashes. 1 when the line was
// replaced or dropped, 0 when it was copied, -1 on failure.
int KWORILineKeyMoveHash2File(const LineReader& line, KWORSZHASH* pSet, KWORSZHASH* pRemove, const char* szFormat,
                              LineWriter& out) {
    const std::string_view whole = TrimmedField(line.Text());
    const std::optional<KeyField> field = IsCommentLine(whole) ? std::nullopt : FindKeyField(whole);
    const std::string_view key = field ? TrimmedField(field->text) : std::string_view();
    // Blank lines, comment lines and lines without a key field are copied byte for byte.
    if (key.empty()) {
        if (out.Write(line.Raw())) return 0;
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return -1;
    }
    // The hashes look keys up as NUL-terminated strings, so the trimmed key is copied out of the
    // line.
    const HeapPtr<char> keyCopy = HeapCopy(key.data(), key.size());
    if (!keyCopy) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    // A key in both hashes has its first line dropped; its set value then goes on the next line
    // with that key, or is appended at the end.
    if (pRemove != nullptr && KWORCSzHashRemoveKey(pRemove, keyCopy.get()) != nullptr) return 1;
    // The removed key's value stays readable: only a rebuild frees it.
    const char* value = KWORCSzHashRemoveKey(pSet, keyCopy.get());
    // The replacement is built from the format with the trimmed key, so the old line's spacing is
    // lost. A later line with the same key is copied unchanged, because the key is no longer in
    // pSet.
    const bool written = value != nullptr ? out.WriteLine(szFormat, key, value) : out.Write(line.Raw());
    if (!written) {
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return -1;
    }
    return value != nullptr ? 1 : 0;
}

// Appends format(key, value) for the keys left in the set hash, in slot order.
int AppendKeys(KWORSZHASH* set, const char* format, LineWriter& out) {
    // Nothing is left to append, so no key list is allocated.
    if (set->nEntry == 0) return 0;
    SzListPtr keys(KWORCSzListAlloc(kKeyListBytes));
    if (!keys) {
        KWOR_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (KWORCSzHashEnumKey(set, keys.Address()) < 0) {
        KWOR_SYSLOG(LOG_ERR, "KWORCSzHashEnumKey() failed!");
        return -1;
    }
    int appended = 0;
    for (int i = 0; i < keys->nItem; ++i) {
        const char* key = keys->rgszItem[i];
        // The empty key that HoldsWritablePairs let through is never written and is not counted.
        if (*key == '\0') continue;
        if (!out.EndOpenLine() || !out.WriteLine(format, key, KWORCSzHashGetValue(set, key))) {
            KWOR_ERR_SET(ERR_WRITE_FAILED);
            return -1;
        }
        ++appended;
    }
    return appended;
}

// The new content: the old lines through the hashes, then the keys left.
int WriteContent(FILE* old, FILE* out, KWORSZHASH* set, KWORSZHASH* remove, const char* format) {
    LineWriter writer(out);
    int count = 0;
    if (old != nullptr) {
        LineReader reader(old);
        while (reader.Next()) {
            // Example: in a 5-line file where one line is replaced and one is dropped, count
            // reaches 2; two appended keys then make the result 4.
            const int changed = KWORILineKeyMoveHash2File(reader, set, remove, format, writer);
            if (changed < 0) {
                KWOR_SYSLOG(LOG_ERR, "KWORILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", reader.Data(), format);
                return -1;
            }
            count += changed;
        }
        // A read error ends the whole rewrite even after some lines were written, and it is
        // reported as a write failure.
        if (reader.Failed()) {
            KWOR_ERR_SET(ERR_WRITE_FAILED);
            return -1;
        }
    }
    const int appended = AppendKeys(set, format, writer);
    return appended < 0 ? -1 : count + appended;
}
}  // namespace

int KWORCFileSetKeys(const char* szPath, KWORSZHASH* pSet, KWORSZHASH* pRemove, const char* szFormat) {
    const char* format = szFormat != nullptr ? szFormat : kDefaultLineFormat;
    // Every check runs before any file is touched. A null format falls back to kDefaultLineFormat.
    if (szPath == nullptr || pSet == nullptr || !IsLineFormat(format) || !HoldsWritablePairs(pSet)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    OldFile old;
    if (const int code = OpenOldFile(szPath, old); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    // When there is no old file to take ownership from, the new file belongs to the caller's real
    // uid and gid, with mode 0644.
    if (!old.stream) old.ownership = platform::FileOwnership{getuid(), getgid(), kNewFileMode};
    int count = -1;
    // When the callback returns false, RewriteFile reports kContentFailed. count stays -1 if
    // WriteContent never ran.
    const platform::RewriteStatus status = platform::RewriteFile(szPath, old.ownership, [&](FILE* out) {
        count = WriteContent(old.stream.get(), out, pSet, pRemove, format);
        return count >= 0;
    });
    switch (status) {
        case platform::RewriteStatus::kDone: return count;
        // WriteContent has already set the error state.
        case platform::RewriteStatus::kContentFailed: return -1;
        case platform::RewriteStatus::kRenameFailed:
            KWOR_SYSLOG(LOG_ERR, "file set keys rename fail %d [%m]", errno);
            break;
        default: break;
    }
    KWOR_ERR_SET(platform::RewriteErrorCode(status));
    return -1;
}
