/*
 * Helpers behind the version-key table reader: reading one key's value as text, parsing decimal
 * numbers within the field's width, combining major and minor into one version, logging a failed
 * key, and checking that a VERSION file is readable.
 */
#include "version_keys.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/keyvalue.h"

namespace {
constexpr char kSourceName[] = "updater_util";

// strtoll with its overflow report: false when the number does not fit 64 bits.
bool ParseLongLong(const std::string& text, long long* pValue) {
    // Cleared first so that only this call's ERANGE counts; strtoll saturates on overflow.
    errno = 0;
    *pValue = std::strtoll(text.c_str(), nullptr, 10);
    return errno != ERANGE;
}
}  // namespace

namespace updater_detail {

int ReadVersionKey(const char* szPath, const char* szKey, int nBytes, std::string* pText) {
    std::vector<char> buffer(static_cast<size_t>(nBytes), '\0');
    const int got = KWORCFileGetKeyValue(szPath, szKey, buffer.data(), nBytes, 0);
    // The zero-filled buffer makes the text end at the value's first NUL.
    pText->assign(got > 0 ? buffer.data() : "");
    return got;
}

bool ParseDecimal(const std::string& text, int32_t* pValue) {
    long long value = 0;
    // E.g. "3000000000" fits 64 bits but is refused for a 32-bit field.
    if (!ParseLongLong(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
    *pValue = static_cast<int32_t>(value);
    return true;
}

bool ParseDecimal(const std::string& text, int64_t* pValue) {
    long long value = 0;
    if (!ParseLongLong(text, &value)) return false;
    *pValue = value;
    return true;
}

bool ComposeVersion(int32_t major, int32_t minor, int32_t* pVersion) {
    // E.g. major 7 and minor 1203 give 703; major -1 and minor -5 give -105.
    const int64_t version = int64_t{major} * 100 + minor % 100;
    if (version < INT32_MIN || version > INT32_MAX) return false;
    *pVersion = static_cast<int32_t>(version);
    return true;
}

void LogVersionKeyFailure(const char* szFailure, const char* szPath) {
    if (szPath != nullptr) {
        KWOR_SYSLOG(LOG_ERR, "%s %s", szFailure, szPath);
    } else {
        KWOR_SYSLOG(LOG_ERR, "%s", szFailure);
    }
}

}  // namespace updater_detail

namespace updater_detail {

bool IsReadableVersionFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0 && (st.st_mode & (S_IFMT | S_IRUSR)) == (S_IFREG | S_IRUSR);
}

}  // namespace updater_detail
