// The language of the user-facing texts names one folder of the package's
// texts ("%s/texts/%s/strings"): it must stay one name inside that folder.
#pragma once

#include <string_view>

namespace updater_detail {

// False for a language that would leave the folder ("/" or "..").
inline bool IsSafeLanguage(std::string_view language) {
    return language.find('/') == std::string_view::npos && language.find("..") == std::string_view::npos;
}

}  // namespace updater_detail
