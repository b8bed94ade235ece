/* The next definition of a call the preload library interposes (the libc
 * one behind ours), looked up once and kept. Shared by every stand-in file
 * of the library. */
#ifndef SIM_DEVICES_NEXT_H
#define SIM_DEVICES_NEXT_H

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include "sys.h"

static inline void* next_symbol(void** cache, const char* name) {
    void* fn = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (fn == NULL) {
        const int saved = errno;
        fn = dlsym(RTLD_NEXT, name);
        errno = saved;
        if (fn == NULL) {
            static const char msg[] = "sim-devices: a libc call is missing\n";
            sys_write(2, msg, sizeof(msg) - 1);
            abort();
        }
        __atomic_store_n(cache, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

#define NEXT(name) ((__typeof__(&name))next_symbol(&next_##name, #name))
#define DECLARE_NEXT(name) static void* next_##name

#define EXPORT __attribute__((visibility("default")))

#endif
