// The wording of the pre-update check: the message keys of the package's
// texts file, how a text takes its one argument, and the bound of the
// reason the user interface shows.
//
// Texts come from the update package: they are never used as printf
// formats, and a missing text never lifts a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace updater_detail {

enum class PrecheckKey {
    kNotEnoughVersion,
    kFullVolume,
    kLdapWithXhv,
    kNotSupportedPkgForXhv,
    kBlockNewVyxDr,
    kIncompatible,
    kNeverSupport,
    kUpdateToDeskary3,
    kUpdateToDeskary3AndReplaceCloud,
};

struct PrecheckKeyRow {
    PrecheckKey id;
    const char* szKey;       // key in "texts/<language>/strings"
    bool fTakesArgument;     // its first "%s" receives an argument
    const char* szFallback;  // what a block says when the package has no text; NULL: not a block's text
};

const PrecheckKeyRow& PrecheckKeyRowOf(PrecheckKey key);

// The final reason holds at most this many bytes.
inline constexpr size_t kReasonMaxBytes = 8191;

// `text` with its first "%s" replaced by `arg` and every "%%" by "%"; any
// other "%" (a later "%s" too) stays as it is.
std::string SubstituteText(std::string_view text, std::string_view arg);

// Cuts *pReason to at most kReasonMaxBytes, before a UTF-8 character that
// would not fit whole. True when it was cut.
bool BoundReason(std::string* pReason);

// What a hard check that blocks says: the package's text, or the built-in
// one when that is empty, with `arg` substituted when the key takes one.
// Never empty.
std::string BlockMessage(PrecheckKey key, std::string_view text, std::string_view arg = {});

// "%s<br>" of a text, as the checks without argument show theirs.
std::string WithBreak(std::string_view text);

// The major number of a Tabulor package version: its first non-empty
// "."-separated token read as strtol reads a decimal (trailing text ignored).
enum class TabulorParse { kDone, kNoList, kSplitFailed, kNoToken, kOutOfRange };
TabulorParse TabulorMajor(const char* szVersion, int32_t* pMajor);

// The package's texts for one language, read whole when asked for.
class PrecheckTexts {
public:
    explicit PrecheckTexts(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // The key's text; "" (logged) when it is missing or cannot be read.
    std::string Get(PrecheckKey key) const;

    // The text a hard check's block shows: BlockMessage of Get's text, with
    // a log line naming the key when the built-in text stands in.
    std::string Block(PrecheckKey key, std::string_view arg = {}) const;

private:
    std::string path_;
};

}  // namespace updater_detail
