/*
 * Runs the node tool with "--list" and collects node names from its output. A name is kept only
 * from a line that splits into exactly three space-separated fields and whose field at index 2 is
 * not "lost"; the name is the field at index 1. HACrmListNodes replaces *names only when both
 * reading and pclose succeed, and returns how many distinct names were found.
 */
#include <cstdlib>
#include <cstring>

#include "ha/crm.h"
#include "platform/heap_ptr.h"
#include "platform/proc.h"
#include "platform/strutil.h"
#include "platform/szlist.h"

namespace {

constexpr int kSplitListSize = 1024;
constexpr int kNodeListFields = 3;

}  // namespace

namespace ha {

bool ReadNodeList(FILE* in, std::set<std::string>& names) {
    platform::SzListPtr fields(KWORCSzListAlloc(kSplitListSize));
    if (!fields) return false;
    char* raw = nullptr;
    size_t capacity = 0;
    while (getline(&raw, &capacity, in) >= 0) {
        // Lines that trim to nothing are skipped.
        if (KWORCStrTrimSpace(raw, nullptr) <= 0) continue;
        // The one field list is reused for every line, so it is cleared before each split.
        KWORCSzListClear(fields.Get());
        // Split at every blank: two blanks in a row give an empty field, and
        // the line no longer has exactly three.
        if (KWORCStrSep(raw, " ", fields.Address()) != kNodeListFields) continue;
        // The set drops duplicate names.
        if (std::strcmp(KWORCSzListGet(fields.Get(), 2), "lost") != 0) names.emplace(KWORCSzListGet(fields.Get(), 1));
    }
    // The getline buffer is freed once, after the loop, whether reading ended at end of file or on
    // an error.
    const platform_detail::HeapPtr<char> owned(raw);
    return std::ferror(in) == 0;
}

}  // namespace ha

int HACrmListNodes(std::set<std::string>* names) {
    if (names == nullptr) return -1;
    FILE* tool = KWORCProcPopen(kHACrmNode, "r", "--list", nullptr);
    if (tool == nullptr) return -1;
    std::set<std::string> listed;
    const bool read = ha::ReadNodeList(tool, listed);
    // A failed read or a nonzero tool status gives -1 and leaves *names untouched.
    if (KWORCProcPclose(tool) != 0 || !read) return -1;
    *names = std::move(listed);
    return static_cast<int>(names->size());
}
