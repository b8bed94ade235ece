/*
 * Returns 1 when HA is running and the address is found in either the local or the remote cluster
 * address file, else 0.
 */
#include "ha/ha.h"
#include "ha/status.h"
#include "ha/util.h"

int HAIsClusterAddress(const char* address) {
    if (address == nullptr || HAIsRunning() != 1) return 0;
    return HAFileContainsLine(kHALocalAddresses, address) == 1 || HAFileContainsLine(kHARemoteAddresses, address) == 1
               ? 1
               : 0;
}
