/* The next definition of an interposed call (the C library's), looked up
 * once and cached, for every file of the preload library. */
#ifndef SIM_DEVICES_NEXT_H
#define SIM_DEVICES_NEXT_H

void* next_symbol(void** cache, const char* name);

#define NEXT(name) ((__typeof__(&name))next_symbol(&next_##name, #name))
#define DECLARE_NEXT(name) static void* next_##name

#define EXPORT __attribute__((visibility("default")))

#endif
