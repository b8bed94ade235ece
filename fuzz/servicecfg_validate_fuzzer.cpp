// A service's base file with arbitrary content: the rule check and the base
// reader must agree, since both check the one document that was read.
#include <syslog.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/errors.h"
#include "platform/servicecfg.h"

namespace {

using zelm::fuzz::Check;

constexpr char kService[] = "fuzz";
const std::string kPath = std::string(SERVICECFG_BASE_DIR) + "/" + kService + SERVICECFG_SUFFIX;

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    // Most inputs are invalid and every failure logs: the log lines are not
    // what is checked, and sending them would cost more than the work.
    setlogmask(LOG_MASK(LOG_EMERG));
    std::filesystem::create_directories(SERVICECFG_BASE_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    zelm::fuzz::WriteFile(kPath, content);

    KWORCErrSet(ERR_NONE, nullptr, 0);
    const int valid = ZELMServiceCfgValidate(kPath.c_str());
    Check(valid == 0 || KWORCErrGet() == ERR_BAD_SERVICE_CONFIG, "a readable file is valid or invalid, nothing else");

    platform::JsonPtr base(ZELMServiceCfgRootObjectGet(kService, SERVICECFG_BASE));
    Check((valid == 0) == (base != nullptr), "the reader hands out exactly the documents that pass the rules");
    if (base) {
        Check(json_object_is_type(base.get(), json_type_object), "a base document is an object");
        json_object* autoStart = nullptr;
        Check(json_object_object_get_ex(base.get(), "auto_start", &autoStart) &&
                  json_object_is_type(autoStart, json_type_string),
              "a valid base file has its required members");
    }
    Check(ReadBack(kPath) == content, "reading a base file never changes it");
    return 0;
}
