#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "keyvalue_line.h"
#include "keyvalue_write.h"
#include "line_reader.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/shared_path.h"

namespace {
constexpr char kSourceName[] = "file_set_key_value";

using namespace platform_detail;

// What a matching line's key is rewritten as: its own text before the "="
// that ends the key field (quoting and spacing kept byte for byte), or the
// whole line without its line feed when it has no "=".
std::string_view KeyAsWritten(std::string_view line) {
    const KeyField field = *FindKeyField(line);
    if (field.HasSeparator(line)) return line.substr(0, field.end);
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

// Copies the old file with the key's first line replaced and its later
// lines dropped, or appends the key when it has no line.
bool CopyWithKey(FILE* old, FILE* out, std::string_view key, std::string_view value, const char* format) {
    LineWriter writer(out);
    bool replaced = false;
    if (old != nullptr) {
        LineReader reader(old);
        while (reader.Next()) {
            const std::string_view line = reader.Text();
            bool written = true;
            if (LineKey(line) != key) {
                written = writer.Write(reader.Raw());
            } else if (!replaced) {
                replaced = true;
                written = writer.WriteLine(format, KeyAsWritten(line), value);
            }
            if (!written) {
                KWOR_ERR_SET(ERR_WRITE_FAILED);
                return false;
            }
        }
        if (reader.Failed()) {
            KWOR_ERR_SET(ERR_WRITE_FAILED);
            return false;
        }
    }
    if (!replaced && !(writer.EndOpenLine() && writer.WriteLine(format, key, value))) {
        KWOR_ERR_SET(ERR_WRITE_FAILED);
        return false;
    }
    return true;
}

bool IsSettable(const char* szPath, const char* szKey, const char* szValue, const char* format) {
    return szPath != nullptr && szKey != nullptr && szValue != nullptr && IsLineFormat(format) &&
           IsWritableKey(szKey) && IsWritableValue(szValue);
}

// The rewrite of `old` (the file at szPath, or none) with the key set.
int RewriteWithKey(const char* szPath, const OldFile& old, const char* szKey, const char* szValue,
                   const char* format) {
    const platform::RewriteStatus status = platform::RewriteFile(szPath, old.ownership, [&](FILE* out) {
        return CopyWithKey(old.stream.get(), out, szKey, szValue, format);
    });
    if (status != platform::RewriteStatus::kDone) {
        if (status != platform::RewriteStatus::kContentFailed) KWOR_ERR_SET(platform::RewriteErrorCode(status));
        return -1;
    }
    return 1;
}

// The file a shared rewrite starts from: ours as it stands, or nothing.
int OpenOldSharedFile(const char* path, OldFile& old) {
    constexpr mode_t kNewFileMode = 0644;
    platform::SharedFileHandle file = platform::OpenSharedFile(path, O_RDONLY);
    if (file.state == platform::SharedFile::kTrusted) {
        struct stat st {};
        if (fstat(file.fd.get(), &st) != 0) return ERR_STAT_FAILED;
        old.stream.reset(fdopen(file.fd.get(), "r"));
        if (!old.stream) return ERR_OPEN_FAILED;
        file.fd.release();
        old.ownership = platform::FileOwnership{st.st_uid, st.st_gid, st.st_mode};
        return ERR_NONE;
    }
    // The rename puts the new file over anything but a directory.
    if (file.state == platform::SharedFile::kRefused && platform::RemoveSharedDirectory(path) != 0) {
        return ERR_OPEN_FAILED;
    }
    old.ownership = platform::FileOwnership{geteuid(), getegid(), kNewFileMode};
    return ERR_NONE;
}

}  // namespace

int KWORCFileSetKeyValue(const char* szPath, const char* szKey, const char* szValue, const char* szFormat) {
    const char* format = szFormat != nullptr ? szFormat : kDefaultLineFormat;
    if (!IsSettable(szPath, szKey, szValue, format)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    OldFile old;
    if (const int code = OpenOldFile(szPath, old); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    return RewriteWithKey(szPath, old, szKey, szValue, format);
}

namespace platform {

int SetSharedKeyValue(const char* szPath, const char* szKey, const char* szValue, const char* szFormat) {
    const char* format = szFormat != nullptr ? szFormat : kDefaultLineFormat;
    if (!IsSettable(szPath, szKey, szValue, format)) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    OldFile old;
    if (const int code = OpenOldSharedFile(szPath, old); code != ERR_NONE) {
        KWOR_ERR_SET(code);
        return -1;
    }
    return RewriteWithKey(szPath, old, szKey, szValue, format);
}

}  // namespace platform
