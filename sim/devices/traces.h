/* What the simulated kernel writes down for tests (traces_control.h reads
 * it back): every call of system call 405, and, while switched on, every
 * write to the updater's progress file with the moment it was made. */
#ifndef SIM_DEVICES_TRACES_H
#define SIM_DEVICES_TRACES_H

#include <stddef.h>
#include <sys/types.h>

#define SIM_SYS405_NUMBER 405
/* One line per call: PROGRAM ARGUMENT ERRNO (0 when it succeeded). */
#define SIM_SYS405_TRACE "/run/sim/sys405.trace"
/* Present: every write to SIM_PROGRESS_FILE (or to the temporary file
 * "SIM_PROGRESS_FILE.XXXXXX" that is linked in as it) is appended to it as
 * "NANOSECONDS TEXT\n" (the monotonic clock, the bytes written). */
#define SIM_PROGRESS_TRACE "/run/sim/progress.trace"
#define SIM_PROGRESS_FILE "/tmp/update.progress"

/* System call 405 as the appliance's kernel serves it: it succeeds unless a
 * fault rule "sys405 call NTH ERRNO" fails it. Returns 0 or -1 with errno. */
long sim_sys405(long argument);

/* Called after a write of `n` bytes from `buf` to `fd` returned `written`. */
void sim_progress_trace(int fd, const void* buf, ssize_t written);

#endif
