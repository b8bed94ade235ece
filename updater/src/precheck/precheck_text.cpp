/*
 * Ties each PrecheckKey to its key in the package's texts file and to a built-in fallback, and
 * turns texts into the messages the checks show. PrecheckTexts::Get reads a key's value after
 * measuring it. Block hands that value and an argument to BlockMessage, which substitutes only
 * through SubstituteText, never as a printf format, and uses the fallback when the text is empty.
 * BoundReason cuts a final reason at a UTF-8 character boundary.
 */
#include "precheck_text.h"

#include <vector>

#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"
#include "platform/szlist.h"
#include "err_state_log.h"
#include "version_keys.h"

namespace {
constexpr char kSourceName[] = "updater_util";

using updater_detail::PrecheckKey;
using updater_detail::PrecheckKeyRow;

// The message keys the check reads; a block's built-in text names what blocks.
constexpr PrecheckKeyRow kPrecheckKeys[] = {
    {PrecheckKey::kNotEnoughVersion, "not_enough_version", true, "%s"},
    {PrecheckKey::kFullVolume, "full_volume_desc", false, "Not enough free space on the volume for its iSCSI LUNs"},
    {PrecheckKey::kLdapWithXhv, "ldap_with_xhv_desc", false,
     "The LDAP server is enabled on this high-availability cluster"},
    {PrecheckKey::kNotSupportedPkgForXhv, "not_supported_pkg_for_xhv", true,
     "Packages not supported on high availability: %s"},
    {PrecheckKey::kBlockNewVyxDr, "block_new_vyx_dr_desc", false, "System disaster recovery is running"},
    {PrecheckKey::kIncompatible, "incompatible_desc", false, nullptr},
    {PrecheckKey::kNeverSupport, "never_support_desc", false, nullptr},
    {PrecheckKey::kUpdateToDeskary3, "update_to_deskary3", false, nullptr},
    {PrecheckKey::kUpdateToDeskary3AndReplaceCloud, "update_to_deskary3_and_replace_cloud", false, nullptr},
};

// A continuation byte has the pattern 10xxxxxx; for example, 0xA9 & 0xC0 is 0x80.
constexpr bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// A UTF-8 character has at most three continuation bytes after its lead byte.
constexpr size_t kUtf8MaxContinuations = 3;

}  // namespace

namespace updater_detail {

const PrecheckKeyRow& PrecheckKeyRowOf(PrecheckKey key) {
    for (const PrecheckKeyRow& row : kPrecheckKeys) {
        if (row.id == key) return row;
    }
    return kPrecheckKeys[0];  // every key has its row
}

std::string SubstituteText(std::string_view text, std::string_view arg) {
    std::string out;
    out.reserve(text.size() + arg.size());
    bool substituted = false;
    // The text is read in one pass, and "%%" consumes both characters. So "100%% of %s" with "x"
    // gives "100% of x", "%%s" stays a literal "%s", and a trailing lone "%" is copied as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (text[i] == '%' && next == 's' && !substituted) {
            out += arg;
            substituted = true;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool BoundReason(std::string* pReason) {
    // A string of 8191 bytes or fewer is left untouched.
    if (pReason->size() <= kReasonMaxBytes) return false;
    size_t cut = kReasonMaxBytes;
    // Back to the start of the character the bound falls in; text that is
    // not UTF-8 there is cut at the bound itself.
    for (size_t back = 0; back < kUtf8MaxContinuations && cut > 0 && IsUtf8Continuation((*pReason)[cut]); ++back) {
        --cut;
    }
    if (IsUtf8Continuation((*pReason)[cut])) cut = kReasonMaxBytes;
    pReason->resize(cut);
    return true;
}

std::string BlockMessage(PrecheckKey key, std::string_view text, std::string_view arg) {
    const PrecheckKeyRow& row = PrecheckKeyRowOf(key);
    // Only keys marked fTakesArgument substitute, so a "%s" in another key's text stays literal.
    const std::string_view wording = text.empty() ? std::string_view(row.szFallback) : text;
    std::string message = row.fTakesArgument ? SubstituteText(wording, arg) : std::string(wording);
    // A package text that is all arguments and an empty argument: the block still says what it is.
    return message.empty() ? SubstituteText(row.szFallback, arg) : message;
}

std::string WithBreak(std::string_view text) {
    return std::string(text) + "<br>";
}

TabulorParse TabulorMajor(const char* szVersion, int32_t* pMajor) {
    platform::SzListPtr tokens(KWORCSzListAlloc(32));
    if (!tokens) return TabulorParse::kNoList;
    if (KWORCStrTok(szVersion, ".", tokens.Address()) < 0) return TabulorParse::kSplitFailed;
    const char* szFirst = KWORCSzListGet(tokens.Get(), 0);
    if (szFirst == nullptr) return TabulorParse::kNoToken;
    // A first token that ParseDecimal rejects is reported as kOutOfRange.
    return ParseDecimal(szFirst, pMajor) ? TabulorParse::kDone : TabulorParse::kOutOfRange;
}

std::string PrecheckTexts::Get(PrecheckKey key) const {
    const char* szKey = PrecheckKeyRowOf(key).szKey;
    // Measured first, so a text of any length is read whole.
    const int measured = KWORCFileGetKeyValue(path_.c_str(), szKey, nullptr, 0, 0);
    if (measured > 0) {
        std::vector<char> value(static_cast<size_t>(measured));
        if (KWORCFileGetKeyValue(path_.c_str(), szKey, value.data(), measured, 0) == measured) return value.data();
    }
    KWOR_SYSLOG(LOG_ERR, "Failed to find key " UPDT_ERR_FORMAT, UPDT_ERR_ARGS);
    return "";
}

std::string PrecheckTexts::Block(PrecheckKey key, std::string_view arg) const {
    const std::string text = Get(key);
    // Get returns "" both when a key is missing and when it cannot be read, and either case brings
    // in the built-in text.
    if (text.empty()) {
        KWOR_SYSLOG(LOG_ERR, "No text for [%s] in %s: the built-in one stands in", PrecheckKeyRowOf(key).szKey,
                    path_.c_str());
    }
    return BlockMessage(key, text, arg);
}

}  // namespace updater_detail
