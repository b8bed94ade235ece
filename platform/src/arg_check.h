// The storage and service functions' report of a failed argument check: the
// condition's text and value at error level, then ERR_BAD_PARAMETER. Needs
// the file's kSourceName.
#pragma once

#include "platform/errors.h"

#define KWOR_ARG_INVALID(conditionText, value)                                                  \
    do {                                                                                         \
        KWOR_SYSLOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", (conditionText), static_cast<int>(value)); \
        KWOR_ERR_SET(ERR_BAD_PARAMETER);                                                         \
    } while (0)
