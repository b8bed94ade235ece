#include "updater/hooks.h"
#include "updater/vault.h"

// Walked in this order; the key-vault row is needed only by systems
// installed up to build 23722.
const UPDT_HOOK UPDT_PRE_HOOK_TABLE[] = {
    {0, UPDTPreHookNop, UPDT_HOOK_HARD},
    {0, UPDTPreHookHASync, UPDT_HOOK_HARD},
    {23722, UpdateRazeZERVaultKey, UPDT_HOOK_SOFT},
    {0, nullptr, 0},
};

const UPDT_HOOK UPDT_POST_HOOK_TABLE[] = {
    {0, UPDTPostHookNop, UPDT_HOOK_HARD},
    {0, nullptr, 0},
};
