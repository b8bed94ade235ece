// What the cluster-tool operations share: the lock that keeps their changes
// apart, and host names that are safe to hand to the tools.
#pragma once

#include <cstdio>

#include "ha/util.h"

namespace ha {

inline constexpr int kCrmLockRetries = 10;

// Holds the cluster-operation lock (type 10) while it lives, when it could
// be taken within its retries; the operations go on without it otherwise.
class CrmOperationLock {
public:
    CrmOperationLock();
    ~CrmOperationLock();
    CrmOperationLock(const CrmOperationLock&) = delete;
    CrmOperationLock& operator=(const CrmOperationLock&) = delete;
    bool taken() const { return slot_ != nullptr; }

private:
    FILE* slot_ = nullptr;
};

// The node's host name when it has one the tools may carry. False when it has
// none (nothing logged) or a refused one (an ERROR line): both mean no host.
bool GetPlainNodeHost(int nodeType, char (&host)[kHAHostnameSize]);

// True when "CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST" and "DRBD" all run on
// the host (asked in that order, up to the first that does not).
bool AllEndResourcesRunOn(const char* host);

}  // namespace ha
