// A service's three files with arbitrary content, then every query and one
// list written and read back. Input: one control byte (bits 0-3 the key-table
// row written, bit 7 an empty list), then the base, override and runtime
// contents separated by 0x1E; a file without its part does not exist.
//
// Checks that lists never hold duplicates, that a run key read is a known
// state, and that a list that was set reads back unless a runtime member of
// the same name hides the override's.
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_sandbox.h"
#include "platform/errors.h"
#include "platform/servicecfg.h"

namespace {

using zelm::fuzz::Check;

constexpr char kService[] = "fuzz";
constexpr char kSeparator = '\x1e';
constexpr int kRows = 9;
constexpr uint8_t kEmptyListBit = 0x80;

std::string PathOf(int type) {
    char path[256];
    Check(ZELMServiceCfgConfigPathGet(type, kService, path, sizeof path) == 0, "the service has paths");
    return path;
}

std::vector<std::string> Items(const KWORSZLIST* list) {
    return std::vector<std::string>(list->rgszItem, list->rgszItem + list->nItem);
}

bool HasDuplicates(const std::vector<std::string>& items) {
    return std::set<std::string>(items.begin(), items.end()).size() != items.size();
}

// The key's list in the merged view, or none when the configuration is unreadable.
bool ReadList(int bit, std::vector<std::string>& items) {
    platform::SzListPtr list(KWORCSzListAlloc(0));
    if (ZELMServiceCfgConfigInfoGet(kService, bit, list.Address()) != 0) return false;
    items = Items(list.Get());
    Check(!HasDuplicates(items), "a list read holds no duplicates");
    return true;
}

// Whether the runtime file holds the member that carries the row's key
// there, replacing the override's whole.
bool RuntimeHides(const SERVICECFG_KEY& row) {
    if (row.nType == SERVICECFG_RUNTIME) return false;
    platform::JsonPtr runtime(ZELMServiceCfgRootObjectGet(kService, SERVICECFG_RUNTIME));
    return runtime && json_object_object_get_ex(runtime.get(), row.szParent ? row.szParent : row.szKey, nullptr);
}

void QueryEverything() {
    platform::JsonPtr merged(ZELMServiceCfgMergedObjectGet(kService));
    Check(!merged || json_object_is_type(merged.get(), json_type_object), "a merged configuration is an object");
    for (const SERVICECFG_KEY* row = ZELMIServiceCfgKeyTableGet(); row->nKeyBit != 0; ++row) {
        std::vector<std::string> items;
        const bool read = ReadList(row->nKeyBit, items);
        Check(merged != nullptr || !read, "a list needs a configuration");
    }
    char value[16];
    const int found = ZELMServiceCfgStringValueGet(kService, "is_package", value, sizeof value);
    Check(merged != nullptr || found == -1, "a string value needs a configuration");
    int state = 0;
    if (ZELMServiceCfgServiceRunkeyGet(kService, &state) == 0) {
        Check(state >= SERVICECFG_RUNKEY_ENABLED && state <= SERVICECFG_RUNKEY_PAUSED, "a run key is a known state");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    // Most inputs are invalid and every failure logs: the log lines are not
    // what is checked, and sending them would cost more than the work.
    setlogmask(LOG_MASK(LOG_EMERG));
    for (const char* dir : SERVICECFG_TYPE_DIRS) std::filesystem::create_directories(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (int type = SERVICECFG_BASE; type <= SERVICECFG_RUNTIME; ++type) {
        const std::string path = PathOf(type);
        if (rest.data() == nullptr) {
            unlink(path.c_str());
            continue;
        }
        const size_t end = rest.find(kSeparator);
        zelm::fuzz::WriteFile(path, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    QueryEverything();

    const SERVICECFG_KEY& row = ZELMIServiceCfgKeyTableGet()[control % 16 % kRows];
    const bool empty = (control & kEmptyListBit) != 0;
    const std::vector<std::string> written = {"vyx-upgrade", "item " + std::to_string(size), ""};
    platform::SzListPtr list(KWORCSzListAlloc(0));
    if (!empty) {
        for (const std::string& item : written) KWORCSzListAppend(list.Address(), item.c_str());
    }
    if (ZELMServiceCfgConfigInfoSet(kService, row.nKeyBit, list.Get()) != 0) return 0;

    platform::JsonPtr file(ZELMServiceCfgRootObjectGet(kService, row.nType));
    Check(file != nullptr, "the written file reads back as an object");
    std::vector<std::string> items;
    platform::SzListPtr fromFile(KWORCSzListAlloc(0));
    json_object* container = file.get();
    if (row.szParent) Check(json_object_object_get_ex(file.get(), row.szParent, &container), "the parent was written");
    ZELMServiceCfgListGetFromArray(container, row.szKey, fromFile.Address());
    Check(Items(fromFile.Get()) == (empty ? std::vector<std::string>{} : written), "the file holds the list written");

    if (!empty && ReadList(row.nKeyBit, items) && !RuntimeHides(row)) {
        Check(items == written, "a list that was set reads back");
    }
    return 0;
}
