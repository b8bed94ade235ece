/* System call 405 and the progress-write trace (traces.h). */
#include "traces.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>

#include "faults.h"
#include "next.h"
#include "sys.h"

/* Appends with one write on an O_APPEND descriptor and ignores open and write failures; with
   create 0, a missing file gets no line. */
static void append_line(const char* path, const char* line, size_t len, int create) {
    long fd = sys_openat(AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) return;
    sys_write((int)fd, line, len);
    sys_close((int)fd);
}

/* Logs the program name, the argument and the error picked by the fault check. It then returns -1
   with errno set to that error, or returns 0 with the caller's errno restored. */
long sim_sys405(long argument) {
    const int saved = errno;
    const int error = sim_fault_check(SIM_FAULT_SYS405_DEVICE, SIM_OP_CALL, 0);
    /* PR_GET_NAME fills at most 16 bytes including the NUL; if it fails, the name stays empty. */
    char program[16] = "";
    sys_result(syscall(SYS_prctl, PR_GET_NAME, program, 0, 0, 0));
    char line[64];
    int len = snprintf(line, sizeof(line), "%s %ld %d\n", program, argument, error);
    if (len > 0) append_line(SIM_SYS405_TRACE, line, (size_t)len, 1);
    errno = error != 0 ? error : saved;
    return error != 0 ? -1 : 0;
}

void sim_progress_trace(int fd, const void* buf, ssize_t written) {
    /* Writes that transferred nothing, or failed, are not traced. */
    if (written <= 0) return;
    const int saved = errno;
    struct stat trace;
    char path[sizeof(SIM_PROGRESS_FILE) + 16];
    char link[32];
    /* The descriptor is matched by the path it currently names, read back through /proc. */
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    /* This length excludes the NUL, so a link equal to the name, or the name followed by '.',
       passes the check below. */
    const size_t name = sizeof(SIM_PROGRESS_FILE) - 1;
    long n;
    /* The file itself, or the temporary file that becomes it ("NAME.XXXXXX"). */
    if (sys_fstatat(AT_FDCWD, SIM_PROGRESS_TRACE, &trace, 0) < 0 ||
        (n = sys_readlinkat(AT_FDCWD, link, path, sizeof(path) - 1)) < (long)name ||
        memcmp(path, SIM_PROGRESS_FILE, name) != 0 || (n > (long)name && path[name] != '.')) {
        /* Reached also when the trace file does not exist, which leaves tracing off until it has
           been created. */
        errno = saved;
        return;
    }
    struct timespec now;
    /* For example, tv_sec 3 and tv_nsec 5 give 3000000005 nanoseconds. */
    sys_result(syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now));
    char line[128];
    /* At most 64 bytes of the written data are logged; %.* stops sooner at a NUL. */
    const int text = written > 64 ? 64 : (int)written;
    int len = snprintf(line, sizeof(line), "%lld %.*s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, text,
                       (const char*)buf);
    if (len > 0) append_line(SIM_PROGRESS_TRACE, line, (size_t)len, 0);
    errno = saved;
}

/* ---- the system call itself ---- */

DECLARE_NEXT(syscall);

/* Every other number goes to the kernel with the six argument registers
 * passed on as they came. */
EXPORT long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    /* This number never reaches the next syscall, and only its first argument is used. */
    if (number == SIM_SYS405_NUMBER) return sim_sys405(a[0]);
    return NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
