// Kept so sources of the library may go on naming it by its short path.
#pragma once

#include "platform/heap_ptr.h"
