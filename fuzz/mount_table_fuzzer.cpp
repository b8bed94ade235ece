// The mount-table walk behind FSInfoGetAll over arbitrary table text. The
// paths asked for are a few fixed ones plus every second field of the input,
// so entries do match slots; statfs runs on them for real (read-only).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/fs.h"
#include "platform/szlist.h"

namespace {

using zelm::fuzz::Check;

constexpr const char* kFixedPaths[] = {"/", "/tmp", "/proc", "/dev", "/tmp/fuzz mount"};
// Caps the paths taken from the input at 32, so a long table adds only a bounded number of slots.
constexpr int kMaxAskedFromInput = 32;
// Indexed by fsType; a record whose type has true here fails the check on the type row below.
constexpr bool kRowNeverGiven[FS_TYPE_COUNT] = {false, false, false, false, true,  false, false, false,
                                                false, false, false, false, false, false, false, true,
                                                true,  true,  false, true,  false, true};

// The second blank-separated field of each line, raw.
void AppendMountPoints(std::string_view text, platform::SzListPtr& list) {
    int added = 0;
    while (!text.empty() && added < kMaxAskedFromInput) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no newline left the rest becomes empty, so this line is the last one read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find_first_of(" \t");
        // A line without a blank or tab has no second field and adds nothing.
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        const std::string point(line.substr(0, line.find_first_of(" \t")));
        // The list takes C strings, so a field holding a NUL would be stored cut short and could
        // not match its slot.
        if (point.find('\0') != std::string::npos) continue;
        KWORCSzListAppend(list.Address(), point.c_str());
        ++added;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::SzListPtr paths(KWORCSzListAlloc(1024));
    for (const char* path : kFixedPaths) KWORCSzListAppend(paths.Address(), path);
    AppendMountPoints(text, paths);

    // An empty input still gets a stream over one byte, the string's terminating NUL, since
    // fmemopen takes no empty buffer.
    FILE* table = fmemopen(text.data(), text.size() == 0 ? 1 : text.size(), "r");
    Check(table != nullptr, "fmemopen");
    FS_INFO** slots = nullptr;
    // The loop below relies on slots holding one entry per item of paths, in the same order, with
    // null where no record was made.
    const int count = FSIInfoGetAll(table, paths.Get(), &slots);
    std::fclose(table);
    Check(count >= 0 && slots != nullptr, "a readable table always gives an array");

    int filled = 0;
    for (int i = 0; i < paths->nItem; ++i) {
        FS_INFO* record = slots[i];
        if (record == nullptr) continue;
        ++filled;
        // The comparison stops at the field's size minus one, so a path longer than szPath only
        // has to match in the part the record can hold.
        Check(std::strncmp(record->szPath, paths->rgszItem[i], sizeof record->szPath - 1) == 0,
              "slot i answers item i");
        Check(std::memchr(record->szPath, '\0', sizeof record->szPath) != nullptr, "path terminated");
        Check(std::memchr(record->szDevice, '\0', sizeof record->szDevice) != nullptr, "device terminated");
        Check(record->readOnly == FS_READ_WRITE || record->readOnly == FS_READ_ONLY, "read-only state");
        Check(record->fsType >= 0 && record->fsType < FS_TYPE_COUNT && !kRowNeverGiven[record->fsType],
              "type row");
        // Each record is freed on its own, and the array itself afterwards with free.
        FSInfoFree(record);
    }
    // Null slots are skipped, so the count must equal exactly the non-null entries.
    Check(filled == count, "the count is the records made");
    std::free(slots);
    return 0;
}
