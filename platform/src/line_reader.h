// The line reader moved to the public headers; the library's sources keep their include.
#pragma once

#include "platform/line_reader.h"
