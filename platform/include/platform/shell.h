// The one way to run a command through /bin/sh with values from outside:
// every value goes in single-quoted, so the shell receives it as exactly one
// word, byte for byte, whatever it holds; a command that does not fit its
// buffer is refused and never run cut short.
//
//     char szCmd[1024];
//     if (KWORCShellRun(szCmd, sizeof(szCmd), "/bin/cp -f %s %s", szSrc, szDst) != 0) ...
//
// The template is a string literal in which each %s stands for the next
// value and %% for a literal %. It is checked when the program is compiled:
// any other directive, or a count of %s that differs from the count of
// values, does not compile. Numbers are passed as text (quoted, the shell
// hands them on unchanged).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform_detail {

// The number of %s in a template, or -1 when it holds another directive.
consteval size_t ShellTemplateValueCount(const char* szTemplate) {
    size_t count = 0;
    for (const char* c = szTemplate; *c != '\0'; ++c) {
        if (*c != '%') continue;
        ++c;
        if (*c == 's') {
            ++count;
        } else if (*c != '%') {
            return static_cast<size_t>(-1);
        }
    }
    return count;
}

}  // namespace platform_detail

// A command template for N values, accepted only as a constant.
template <size_t N>
class KWORShellTemplate {
public:
    consteval KWORShellTemplate(const char* szTemplate) : szTemplate_(szTemplate) {
        if (platform_detail::ShellTemplateValueCount(szTemplate) != N) {
            throw "a command template takes one %s per value and no directive but %s and %%";
        }
    }
    const char* c_str() const { return szTemplate_; }

private:
    const char* szTemplate_;
};

// One value for a template; a NULL string is kept apart so it can be refused.
struct KWORShellValue {
    KWORShellValue(const char* sz) : text(sz != nullptr ? sz : ""), missing(sz == nullptr) {}
    KWORShellValue(std::string_view sv) : text(sv) {}
    KWORShellValue(const std::string& s) : text(s) {}
    std::string_view text;
    bool missing = false;
};

// Untyped forms behind the templates below; they check the template again.
int KWORIShellFormat(char* szBuf, size_t cbBuf, const char* szTemplate, std::initializer_list<KWORShellValue> values);
int KWORIShellRun(char* szBuf, size_t cbBuf, const char* szTemplate, std::initializer_list<KWORShellValue> values);

// Writes the command into szBuf (cbBuf bytes with the terminating NUL).
// Returns its length, or -1 with szBuf emptied: ERR_BUFFER_TOO_SMALL when it
// does not fit, ERR_BAD_PARAMETER for a NULL buffer, a NULL value or a value
// holding a NUL byte.
template <typename... Values>
int KWORCShellFormat(char* szBuf, size_t cbBuf, KWORShellTemplate<sizeof...(Values)> tmpl, const Values&... values) {
    return KWORIShellFormat(szBuf, cbBuf, tmpl.c_str(), {KWORShellValue(values)...});
}

// Formats as KWORCShellFormat, then runs the command with system(): its raw
// wait status, or -1 when the command was refused (and not run) or no shell
// could be started. szBuf keeps the command for the caller's log line.
template <typename... Values>
int KWORCShellRun(char* szBuf, size_t cbBuf, KWORShellTemplate<sizeof...(Values)> tmpl, const Values&... values) {
    return KWORIShellRun(szBuf, cbBuf, tmpl.c_str(), {KWORShellValue(values)...});
}
