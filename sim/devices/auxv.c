/* getauxval(AT_HWCAP) answered from the control file (auxv.h). */
#include "auxv.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

#include "sys.h"

#define EXPORT __attribute__((visibility("default")))

/* 1 with the word in *word (0 and *missing for "none"), 0 without a control file. */
static int controlled_hwcap(unsigned long* word, int* missing) {
    long fd = sys_open(SIM_HWCAP, O_RDONLY);
    if (fd < 0) return 0;
    char text[64];
    /* At most 63 bytes are read, so the terminator always fits. */
    long n = sys_read((int)fd, text, sizeof(text) - 1);
    sys_close((int)fd);
    if (n < 0) return 0;
    /* Other text goes to strtoul with base 0, so "31" and "0x1f" give the same word. */
    text[n] = '\0';
    *missing = strncmp(text, "none", 4) == 0;
    *word = *missing ? 0 : strtoul(text, NULL, 0);
    return 1;
}

EXPORT unsigned long getauxval(unsigned long type) {
    /* The control-file syscalls may change errno, so it is saved first and restored unless "none"
       asks for ENOENT. */
    const int saved = errno;
    if (type == AT_HWCAP) {
        unsigned long word;
        int missing;
        if (controlled_hwcap(&word, &missing)) {
            errno = missing ? ENOENT : saved;
            return word;
        }
    }
    errno = saved;
    static unsigned long (*next)(unsigned long) = NULL;
    /* The next getauxval in lookup order is found once and cached. */
    if (next == NULL) next = (unsigned long (*)(unsigned long))dlsym(RTLD_NEXT, "getauxval");
    return next(type);
}
