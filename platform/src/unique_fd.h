// Kept so sources of the library may go on naming it by its short path.
#pragma once

#include "platform/unique_fd.h"
