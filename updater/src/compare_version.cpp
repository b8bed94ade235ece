#include <strings.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "text_copy.h"
#include "updater/version.h"

namespace {

constexpr int kVersionTextSize = 32;  // only the first 31 characters of each text are compared

// Words that rank a field whose number is 0 below a plain 0.
struct PreRelease {
    const char* szWord;
    long value;
};
constexpr PreRelease kPreReleases[] = {{"alpha", -30}, {"beta", -20}, {"rc", -10}};

long FieldValue(std::string_view field) {
    const std::string text(field);
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (number != 0) return number;
    for (const PreRelease& word : kPreReleases) {
        if (strcasecmp(text.c_str(), word.szWord) == 0) return word.value;
    }
    return 0;
}

// Walks a dotted version text one field at a time.
class Fields {
public:
    explicit Fields(std::string_view text) : rest_(text) { Next(); }

    void Next() {
        const size_t dot = rest_.find('.');
        hadDot_ = dot != std::string_view::npos;
        field_ = rest_.substr(0, dot);
        rest_ = hadDot_ ? rest_.substr(dot + 1) : std::string_view();
    }
    long Value() const { return FieldValue(field_); }
    bool HadDot() const { return hadDot_; }
    // A "." followed by something: a trailing dot opens no further field.
    bool HasFurther() const { return hadDot_ && !rest_.empty(); }

private:
    std::string_view rest_;
    std::string_view field_;
    bool hadDot_ = false;
};

}  // namespace

int UPDTCompareVersion(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return 0;
    if (a[0] == '\0' || b[0] == '\0') return a[0] != '\0' ? 1 : (b[0] != '\0' ? -1 : 0);

    char szA[kVersionTextSize];
    char szB[kVersionTextSize];
    UPDTCopyCut(szA, a);
    UPDTCopyCut(szB, b);
    Fields fa(szA);
    Fields fb(szB);
    for (;;) {
        const long va = fa.Value();
        const long vb = fb.Value();
        if (va != vb) return va > vb ? 1 : -1;
        if (!fa.HasFurther()) {
            if (!fb.HasFurther()) return 0;
            // "1" is below "1.x"; "1." goes on as "1.0" would
            if (!fa.HadDot()) return -1;
        } else if (!fb.HadDot()) {
            return 1;
        }
        fa.Next();
        fb.Next();
    }
}
