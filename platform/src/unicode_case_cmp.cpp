/*
 * Compares two UTF-8 strings without regard to case: each is converted to UTF-16 and upper-cased,
 * and the two results are ordered by one root-locale ICU collator that is opened on first use and
 * kept in a file-level atomic. The comparison returns -1, 0 or 1, and -2 on any failure.
 */
#include <unicode/ucol.h>

#include <atomic>
#include <mutex>

#include "platform/errors.h"
#include "platform/unicode.h"
#include "unicode_convert.h"

namespace {
constexpr char kSourceName[] = "unicode_case_cmp";

std::atomic<UCollator*> gCollator{nullptr};
std::mutex gCollatorOpening;
}  // namespace

UCollator* KWORIUnicodeOpenCollator() {
    // Fast path without the mutex; the acquire load pairs with the release store below, so a
    // collator seen here is fully opened.
    if (UCollator* open = gCollator.load(std::memory_order_acquire)) return open;
    // Opening is serialised so that racing first callers share one collator;
    // a failed opening leaves the global empty for the next caller to retry.
    std::lock_guard<std::mutex> opening(gCollatorOpening);
    if (UCollator* open = gCollator.load(std::memory_order_relaxed)) return open;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("", &status);
    // A failure status with a non-null collator is closed, so only a usable collator is ever
    // published.
    if (U_FAILURE(status) && collator != nullptr) {
        ucol_close(collator);
        collator = nullptr;
    }
    if (collator == nullptr) {
        KWOR_ERR_SET(ERR_OPEN_FAILED);
        return nullptr;
    }
    gCollator.store(collator, std::memory_order_release);
    return collator;
}

int KWORCUnicodeUTF8StrCaseCmp(const char* a, const char* b) {
    using namespace platform_detail;
    if (a == nullptr || b == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -2;
    }
    const UCollator* collator = KWORIUnicodeOpenCollator();
    if (collator == nullptr) return -2;

    U16Text sourceA, upperA, sourceB, upperB;
    if (!Utf8ToUtf16(a, sourceA) || !UpperUtf16(sourceA, upperA)) return -2;
    if (!Utf8ToUtf16(b, sourceB) || !UpperUtf16(sourceB, upperB)) return -2;

    // Lengths of -1 mean both buffers are read up to their zero terminators.
    switch (ucol_strcoll(collator, upperA.units.get(), -1, upperB.units.get(), -1)) {
        case UCOL_LESS: return -1;
        case UCOL_EQUAL: return 0;
        case UCOL_GREATER: return 1;
    }
    // Reached only when ucol_strcoll returns none of the three results.
    return -2;
}
