/*
 * Answers cluster configuration questions by running the configuration tool with an XPath query
 * and counting exit status 0 as a match. Every id is checked by AcceptId before it is formatted
 * into the XPath, and a refused id or an XPath too long for kHACrmTextSize takes the "not found"
 * answer. HACrmRunAndCheck runs a command, then polls a caller's test until the test gives the
 * expected value.
 */
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "ha/crm.h"
#include "ha/ha.h"
#include "ha/util.h"
#include "platform/proc.h"

namespace {

constexpr char kSourceName[] = "libcrm";
// With kCheckPause, HACrmRunAndCheck makes at most 5 tries and sleeps 3 seconds between them but
// not after the last, so a check that never passes waits 12 seconds plus the commands' own time.
constexpr int kCheckAttempts = 5;
constexpr unsigned kCheckPause = 3;

// Slot 3 takes the XPath for each query; slot 4 stays nullptr and ends the argument list.
constexpr std::array<const char*, 5> kQueryArgv{kHACrmCibadmin, "-Ql", "--xpath", nullptr, nullptr};

// The id when it is one the tools may carry; a refused one is logged.
bool AcceptId(const char* id) {
    if (id != nullptr && ha::IsPlainId(id)) return true;
    HA_LOG(LOG_ERR, "Refused the id: not a plain id");
    return false;
}

// True when the configuration tool finds the XPath.
bool MetaAttributeFound(const char* xpath) {
    // A copy is filled so the constexpr template is never changed; the XPath only has to live
    // through the call.
    auto argv = kQueryArgv;
    argv[3] = xpath;
    return KWORCProcExecv(argv[0], argv.data(), 1) == 0;
}

}  // namespace

// 1 means managed: 0 comes back only when an is-managed meta attribute with value "false" exists
// for the resource; a refused id or an XPath that does not fit also gives 1.
int HACrmIsManaged(const char* szResource) {
    char xpath[kHACrmTextSize];
    if (!AcceptId(szResource) ||
        HASnprintf(xpath, sizeof xpath,
                   "//nvpair[@id=\"%s-meta_attributes-is-managed\" and @name=\"is-managed\" and @value=\"false\"]",
                   szResource) < 0) {
        return 1;
    }
    return MetaAttributeFound(xpath) ? 0 : 1;
}

// 1 when a target-role meta attribute exists for the resource, whatever its value; refusal or
// formatting failure gives 0.
int HACrmHasTargetRole(const char* szResource) {
    char xpath[kHACrmTextSize];
    if (!AcceptId(szResource) ||
        HASnprintf(xpath, sizeof xpath, "//nvpair[@id=\"%s-meta_attributes-target-role\" and @name=\"target-role\"]",
                   szResource) < 0) {
        return 0;
    }
    return MetaAttributeFound(xpath) ? 1 : 0;
}

int HACrmHasConstraint(const char* szConstraint) {
    char xpath[kHACrmTextSize];
    if (!AcceptId(szConstraint) || HASnprintf(xpath, sizeof xpath, "//rsc_location[@id='%s']", szConstraint) < 0) {
        return 0;
    }
    return KWORCExec(kHACrmCibadmin, "-Ql", "--xpath", xpath, nullptr) == 0 ? 1 : 0;
}

// The command's own exit status is not consulted: only test(szName) matching expected decides, and
// it gives 1. Bad arguments or running out of attempts give 0.
int HACrmRunAndCheck(const char* szName, int (*test)(const char*), int expected, const char* const argv[]) {
    if (szName == nullptr || test == nullptr || argv == nullptr || argv[0] == nullptr) {
        HA_LOG(LOG_ERR, "%s", std::strerror(EINVAL));
        return 0;
    }
    for (int attempt = 1;; ++attempt) {
        KWORCProcExecv(argv[0], argv, 1);
        if (test(szName) == expected) return 1;
        if (attempt == kCheckAttempts) break;
        sleep(kCheckPause);
    }
    HA_LOG(LOG_ERR, "check %s timeout", szName);
    return 0;
}

int HACrmBumpAdminEpoch() {
    return KWORCExec(kHACrmCibadmin, "--modify", "--xml-text", "<cib admin_epoch=\"admin_epoch++\"/>", nullptr);
}

int HACrmReturnZero() {
    return 0;
}

int HACrmReturnFailA() {
    return -1;
}

int HACrmReturnFailB() {
    return -1;
}
