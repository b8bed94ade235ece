// The text of an error number for the credential functions' log lines.
#pragma once

#include <cstring>

namespace platform_detail {

class CredErrorText {
public:
    explicit CredErrorText(int err) : text_(strerror_r(err, buffer_, sizeof(buffer_))) {}
    const char* c_str() const { return text_; }

private:
    char buffer_[8192];
    const char* text_;
};

}  // namespace platform_detail
