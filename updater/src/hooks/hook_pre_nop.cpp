#include "updater/hooks.h"

// Placeholders that keep each table's first row; they do nothing.
int UPDTPreHookNop() {
    return 0;
}

int UPDTPostHookNop() {
    return 0;
}
