// The pre-update check's answer to the user interface: "/tmp/customized_reason"
// with "can_continue" and "reason", written together or not at all.
#pragma once

#include <string_view>

namespace updater_detail {

inline constexpr char kVerdictFile[] = "/tmp/customized_reason";

// Replaces the file with both lines, as two key settings would leave them in
// a file that did not exist ("can_continue=no\nreason=...\n"), in one atomic
// rewrite. A reason with a line break is refused. False (logged) when
// nothing was written.
bool WriteVerdict(bool fCanContinue, std::string_view reason);

}  // namespace updater_detail
