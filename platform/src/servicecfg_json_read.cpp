#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

#include "platform/unique_fd.h"
#include "servicecfg_internal.h"

namespace platform_detail {
namespace {

constexpr size_t kReadChunk = 4096;

struct TokenerFree {
    void operator()(json_tokener* tokener) const noexcept { json_tokener_free(tokener); }
};
using TokenerPtr = std::unique_ptr<json_tokener, TokenerFree>;

// The whole content of fd, or false with errno set.
bool ReadAll(int fd, std::string& content) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        content.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

JsonRead ReadJsonFile(const char* path) try {
    JsonRead result;
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    std::string content;
    if (!fd || !ReadAll(fd.get(), content)) {
        result.error = errno;
        return result;
    }
    result.status = JsonReadStatus::kNotJson;
    if (content.size() > static_cast<size_t>(INT_MAX)) return result;
    // Parsed in one piece, as json_object_from_file does: a value still open
    // at the end of the file (a number or a literal included) is no value.
    TokenerPtr tokener(json_tokener_new_ex(JSON_TOKENER_DEFAULT_DEPTH));
    if (!tokener) {
        result.status = JsonReadStatus::kUnreadable;
        result.error = ENOMEM;
        return result;
    }
    result.document.reset(json_tokener_parse_ex(tokener.get(), content.data(), static_cast<int>(content.size())));
    if (result.document) result.status = JsonReadStatus::kParsed;
    return result;
} catch (const std::bad_alloc&) {
    JsonRead result;
    result.error = ENOMEM;
    return result;
}

}  // namespace platform_detail
