// The out-of-memory adjustment files: the newer interface and the older one
// it replaced, of which a kernel may offer either.
#pragma once

namespace ha_detail {
inline constexpr char kOomScoreAdjFile[] = "/proc/self/oom_score_adj";
inline constexpr char kOomAdjFile[] = "/proc/self/oom_adj";
}  // namespace ha_detail
