// Answers kept in marker files: a file under "/tmp" records a yes or a no
// that later calls and later processes take instead of reading the
// configuration again.
#pragma once

namespace platform_detail {

constexpr char kDefaultConfPath[] = "/etc.defaults/zelminfo.conf";
constexpr char kLiveConfPath[] = "/etc/zelminfo.conf";

struct MarkerFiles {
    const char* yes;
    const char* no;
};

// 1 or 0 as a marker file of ours says ("yes" wins), -1 when there is none
// (something else planted there counts as none).
int AnswerOfMarkers(const MarkerFiles& markers);

// 1 or 0 as `key` of the configuration at `path` is "yes" (ignoring case) or
// not, recorded in its marker file, which replaces anything planted in its
// place (a marker that cannot be made is passed to logTouchFailed; the
// answer stands). A missing file or key is a no. -1, with no marker made,
// when the file could not be read: a passing fault must not become a lasting
// answer.
int AnswerOfConfig(const char* path, const char* key, const MarkerFiles& markers,
                   void (*logTouchFailed)(const char* marker));

}  // namespace platform_detail
