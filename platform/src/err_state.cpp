/*
 * Keeps the last error code, with the source file and line that set it, in one record per thread
 * that is read back field by field.
 */
#include "platform/errors.h"

namespace {

struct ErrorState {
    int code = 0;
    const char* file = nullptr;
    int line = 0;
};

thread_local ErrorState tError;

}  // namespace

void KWORCErrSet(int code, const char* file, int line) {
    tError = {code, file, line};
}

int KWORCErrGet() {
    return tError.code;
}

const char* KWORCErrFileGet() {
    return tError.file;
}

int KWORCErrLineGet() {
    return tError.line;
}
