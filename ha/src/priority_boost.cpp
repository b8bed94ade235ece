#include "ha/ha.h"
#include "platform/errors.h"

namespace {

// The calling thread's error record, put back once the guard's own calls
// have recorded theirs: those belong to the guard, not to the operation.
class KeptErrorRecord {
public:
    KeptErrorRecord() : code_(KWORCErrGet()), file_(KWORCErrFileGet()), line_(KWORCErrLineGet()) {}
    ~KeptErrorRecord() { KWORCErrSet(code_, file_, line_); }
    KeptErrorRecord(const KeptErrorRecord&) = delete;
    KeptErrorRecord& operator=(const KeptErrorRecord&) = delete;

private:
    int code_;
    const char* file_;
    int line_;
};

}  // namespace

namespace ha {

PriorityBoost::PriorityBoost() {
    KeptErrorRecord kept;
    if (HACheckIfChangePriority() != 1) return;
    if (HAGetPriority(&saved_.nice, &saved_.ioPriority, &saved_.oomScoreAdj, &saved_.oomAdj) != 1) return;
    HASetPriority(kHAPriorityBoost.nice, kHAPriorityBoost.ioPriority, kHAPriorityBoost.oomScoreAdj,
                  kHAPriorityBoost.oomAdj);
    boosted_ = true;
}

PriorityBoost::~PriorityBoost() {
    if (!boosted_) return;
    KeptErrorRecord kept;
    HASetPriority(saved_.nice, saved_.ioPriority, saved_.oomScoreAdj, saved_.oomAdj);
}

}  // namespace ha
