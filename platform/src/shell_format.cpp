/*
 * Fills a caller's buffer with a shell command built from a template: each %s becomes the next
 * value in single quotes, and %% becomes a percent sign. CommandWriter bounds every write, Format
 * walks the template, and KWORIShellFormat checks its arguments, caps the size and clears the
 * buffer on any failure. The number of values must match the number of %s exactly.
 */
#include <climits>
#include <cstring>

#include "platform/errors.h"
#include "platform/shell.h"

namespace {

constexpr char kSourceName[] = "shell_format";

// Bounded writer into the caller's buffer; keeps room for the final NUL.
class CommandWriter {
public:
    // The caller guarantees size is at least 1, so room_ never wraps.
    CommandWriter(char* buf, size_t size) : buf_(buf), room_(size - 1) {}

    bool Put(std::string_view text) {
        // used_ never exceeds room_, so the subtraction cannot wrap; a write that does not fit is
        // refused whole.
        if (text.size() > room_ - used_) return false;
        std::memcpy(buf_ + used_, text.data(), text.size());
        used_ += text.size();
        return true;
    }

    // 'text' with every ' written as '\'' (close, escaped quote, reopen).
    bool PutQuoted(std::string_view text) {
        if (!Put("'")) return false;
        // For example, it's becomes 'it'\''s': each quote closes the string, adds an escaped quote
        // and reopens it.
        for (size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'')) {
            if (!Put(text.substr(0, quote)) || !Put("'\\''")) return false;
            text.remove_prefix(quote + 1);
        }
        return Put(text) && Put("'");
    }

    size_t Finish() {
        buf_[used_] = '\0';
        return used_;
    }

private:
    char* buf_;
    size_t room_;
    size_t used_ = 0;
};

enum class Outcome { kDone, kTooLong, kBadInput };

Outcome Format(CommandWriter& out, const char* szTemplate, std::initializer_list<KWORShellValue> values) {
    const KWORShellValue* value = values.begin();
    for (const char* c = szTemplate; *c != '\0'; ++c) {
        if (*c != '%') {
            if (!out.Put(std::string_view(c, 1))) return Outcome::kTooLong;
            continue;
        }
        // A template that ends in '%' lands on the terminator, which matches neither case and
        // gives kBadInput, so the loop never steps past the end.
        ++c;
        if (*c == '%') {
            if (!out.Put("%")) return Outcome::kTooLong;
        } else if (*c == 's' && value != values.end()) {
            // The shell cannot receive a NUL byte: the value would arrive cut short.
            if (value->missing || value->text.find('\0') != std::string_view::npos) return Outcome::kBadInput;
            if (!out.PutQuoted(value->text)) return Outcome::kTooLong;
            ++value;
        } else {
            return Outcome::kBadInput;
        }
    }
    // Values left over after the template ends are as wrong as too few.
    return value == values.end() ? Outcome::kDone : Outcome::kBadInput;
}

}  // namespace

int KWORIShellFormat(char* szBuf, size_t cbBuf, const char* szTemplate, std::initializer_list<KWORShellValue> values) {
    if (szBuf == nullptr || cbBuf == 0 || szTemplate == nullptr) {
        KWOR_ERR_SET(ERR_BAD_PARAMETER);
        return -1;
    }
    // The cap keeps the length that Finish returns within an int.
    CommandWriter out(szBuf, cbBuf < INT_MAX ? cbBuf : INT_MAX);
    const Outcome outcome = Format(out, szTemplate, values);
    if (outcome == Outcome::kDone) return static_cast<int>(out.Finish());
    szBuf[0] = '\0';  // nothing half-formatted for a caller that runs it anyway
    KWOR_ERR_SET(outcome == Outcome::kTooLong ? ERR_BUFFER_TOO_SMALL : ERR_BAD_PARAMETER);
    return -1;
}
