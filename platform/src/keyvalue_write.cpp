#include "keyvalue_write.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace platform_detail {
namespace {

// Calls literal(text) for the format's literal runs and field(i) for its
// i-th "%s"; false when the format holds anything else.
template <typename Literal, typename Field>
bool ExpandFormat(const char* format, Literal literal, Field field) {
    int fields = 0;
    const char* run = format;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        if (!literal(std::string_view(run, static_cast<size_t>(p - run)))) return false;
        if (p[1] == '%') {
            if (!literal("%")) return false;
        } else if (p[1] == 's' && fields < 2) {
            if (!field(fields++)) return false;
        } else {
            return false;
        }
        run = ++p + 1;
    }
    return literal(run) && fields == 2;
}

}  // namespace

bool IsLineFormat(const char* format) {
    return format != nullptr &&
           ExpandFormat(format, [](std::string_view) { return true; }, [](int) { return true; });
}

bool IsWritableKey(std::string_view key) {
    return !key.empty() && key.find_first_of("=\n\r") == std::string_view::npos;
}

bool IsWritableValue(std::string_view value) {
    return value.find_first_of("\n\r") == std::string_view::npos;
}

bool LineWriter::Write(std::string_view text) {
    if (text.empty()) return true;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) return false;
    endsLine_ = text.back() == '\n';
    return true;
}

bool LineWriter::WriteLine(const char* format, std::string_view key, std::string_view value) {
    return ExpandFormat(
        format, [this](std::string_view text) { return Write(text); },
        [&](int field) { return Write(field == 0 ? key : value); });
}

int OpenOldFile(const char* path, OldFile& old) {
    old.stream = OpenFile(path, "r");
    if (!old.stream) return errno == ENOENT ? ERR_NONE : ERR_OPEN_FAILED;
    struct stat st;
    if (fstat(fileno(old.stream.get()), &st) != 0) return ERR_STAT_FAILED;
    // Renaming over a directory fails anyway; over a device or a FIFO it
    // would replace the node with a regular file.
    if (!S_ISREG(st.st_mode)) return ERR_OPEN_FAILED;
    old.ownership = platform::FileOwnership{st.st_uid, st.st_gid, st.st_mode};
    return ERR_NONE;
}

}  // namespace platform_detail
