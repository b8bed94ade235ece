// The pre-update check's reason from a package text: the text's first "%s"
// takes the argument and nothing else in it is ever a directive; a block's
// reason is never empty; the bound holds on a character boundary; and the
// verdict file holds both lines or is left alone.
// Input: a key selector byte, the text, a NUL, the argument.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "precheck/precheck_text.h"
#include "precheck/precheck_verdict.h"
#include "support_utf8.h"

namespace {

using namespace updater_detail;
using zelm::fuzz::Check;

constexpr PrecheckKey kBlockKeys[] = {PrecheckKey::kNotEnoughVersion, PrecheckKey::kFullVolume,
                                      PrecheckKey::kLdapWithXhv, PrecheckKey::kNotSupportedPkgForXhv,
                                      PrecheckKey::kBlockNewVyxDr};

std::string ReadVerdict() {
    std::string content;
    if (FILE* in = std::fopen(kVerdictFile, "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) content.append(buf, n);
        std::fclose(in);
    }
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const PrecheckKey key = kBlockKeys[data[0] % std::size(kBlockKeys)];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    const std::string_view arg = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const std::string substituted = SubstituteText(text, arg);
    Check(substituted.size() <= text.size() + arg.size(), "substitution adds the argument at most once");
    if (text.find("%s") == std::string_view::npos && text.find("%%") == std::string_view::npos) {
        Check(substituted == text, "a text without %s and %% comes out as it is");
    }

    std::string reason = WithBreak(BlockMessage(key, text, arg));
    const std::string whole = reason;
    const bool cut = BoundReason(&reason);
    Check(cut == (whole.size() > kReasonMaxBytes), "only a reason over the bound is cut");
    Check(reason.size() <= kReasonMaxBytes && whole.starts_with(reason), "the bound keeps a prefix");
    Check(reason.size() + 3 >= std::min(whole.size(), kReasonMaxBytes), "a cut drops at most one character");
    Check(!reason.empty(), "a block always gives a reason");
    if (zelm::fuzz::IsUtf8(whole)) Check(zelm::fuzz::IsUtf8(reason), "a cut stays on a character boundary");

    const std::string before = ReadVerdict();
    if (WriteVerdict(false, reason)) {
        Check(ReadVerdict() == "can_continue=no\nreason=" + reason + "\n", "the verdict holds both lines");
    } else {
        Check(reason.find_first_of("\r\n") != std::string::npos, "only a line break is refused");
        Check(ReadVerdict() == before, "a refused verdict leaves the file alone");
    }
    return 0;
}
