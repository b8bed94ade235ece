/* The virtual clock (format: clock_control.h). While the control file
 * SIM_CLOCK exists, every pause a program of the sandbox takes through
 * sleep, usleep, nanosleep or clock_nanosleep is added to a time offset kept
 * in that file and returns at once; time, gettimeofday and clock_gettime
 * include the offset, so a program sees its pauses pass without waiting.
 * Without the file every call goes to libc untouched.
 *
 * The offset lives in the file, not in the process: programs started by the
 * test (with a cleared environment too) share it. Writers hold an exclusive
 * flock while they add a pause; readers a shared one.
 *
 * Not covered: timeouts of poll, select, epoll_wait, futex waits, alarm and
 * timers; the CPU-time clocks.
 *
 * Plain C, no allocation, errno kept on success. */
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "clock.h"
#include "next.h"
#include "sys.h"

#define NS_PER_SEC 1000000000LL

struct clock_state {
    int64_t shift_ns;  /* added to the wall clock only: the moment the test chose */
    int64_t paused_ns; /* every pause so far: added to every clock */
};

static void parse_state(const char* text, struct clock_state* state) {
    state->shift_ns = 0;
    state->paused_ns = 0;
    static const char shift[] = "shift ", paused[] = "paused ";
    for (const char* line = text; line != NULL && *line != '\0';) {
        if (strncmp(line, shift, sizeof(shift) - 1) == 0) {
            state->shift_ns = strtoll(line + sizeof(shift) - 1, NULL, 10);
        } else if (strncmp(line, paused, sizeof(paused) - 1) == 0) {
            state->paused_ns = strtoll(line + sizeof(paused) - 1, NULL, 10);
        }
        line = strchr(line, '\n');
        if (line != NULL) ++line;
    }
}

/* Reads the state under `lock` from the open control file. */
static void read_state(int fd, struct clock_state* state) {
    char text[SIM_CLOCK_TEXT_MAX];
    long n = sys_pread_full(fd, text, sizeof(text) - 1, 0);
    text[n > 0 ? n : 0] = '\0';
    parse_state(text, state);
}

/* 1 with the state when the clock is on, 0 when it is off. */
static int load_state(struct clock_state* state) {
    const int saved = errno;
    long fd = sys_open(SIM_CLOCK, O_RDONLY);
    if (fd < 0) {
        errno = saved;
        return 0;
    }
    sys_flock((int)fd, LOCK_SH);
    read_state((int)fd, state);
    sys_close((int)fd);
    errno = saved;
    return 1;
}

static void record_pause(const char* call, int64_t ns) {
    char program[16] = "";
    syscall(SYS_prctl, PR_GET_NAME, program, 0, 0, 0);
    char line[96];
    int len = snprintf(line, sizeof(line), "%s %d %s %lld\n", program, (int)getpid(), call, (long long)ns);
    long fd = sys_openat(AT_FDCWD, SIM_CLOCK_PAUSES, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (len > 0) sys_write((int)fd, line, (size_t)len);
    sys_close((int)fd);
}

/* Carries out the schedule's replacements that are due once `paused_ns` has
 * passed: each line "NS SOURCE TARGET" renames SOURCE over TARGET when the
 * pauses reach NS. A done line finds no SOURCE the next time. */
static void replace_due_files(int64_t paused_ns) {
    char text[SIM_CLOCK_SCHEDULE_MAX];
    long n = sys_read_small_file(SIM_CLOCK_SCHEDULE, text, sizeof(text));
    if (n <= 0) return;
    for (char* line = text; line != NULL && *line != '\0';) {
        char* end = strchr(line, '\n');
        if (end != NULL) *end = '\0';
        char* source = strchr(line, ' ');
        char* target = source != NULL ? strchr(source + 1, ' ') : NULL;
        if (target != NULL && strtoll(line, NULL, 10) <= paused_ns) {
            *source++ = '\0';
            *target++ = '\0';
            sys_rename(source, target);
        }
        line = end != NULL ? end + 1 : NULL;
    }
}

/* Adds a pause of `ns` to the offset; 1 when taken, 0 when the clock is off. */
static int take_pause(const char* call, int64_t ns) {
    const int saved = errno;
    long fd = sys_openat(AT_FDCWD, SIM_CLOCK, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        errno = saved;
        return 0;
    }
    sys_flock((int)fd, LOCK_EX);
    struct clock_state state;
    read_state((int)fd, &state);
    state.paused_ns += ns;
    char text[SIM_CLOCK_TEXT_MAX];
    int len = snprintf(text, sizeof(text), "shift %lld\npaused %lld\n", (long long)state.shift_ns,
                       (long long)state.paused_ns);
    if (len > 0 && sys_pwrite_full((int)fd, text, (size_t)len, 0) == len) sys_ftruncate((int)fd, len);
    record_pause(call, ns);
    replace_due_files(state.paused_ns);
    sys_close((int)fd);
    errno = saved;
    return 1;
}

/* ---- reading the time ---- */

DECLARE_NEXT(clock_gettime);
DECLARE_NEXT(gettimeofday);
DECLARE_NEXT(time);

static int is_wall_clock(clockid_t id) {
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

static int is_elapsed_clock(clockid_t id) {
    return is_wall_clock(id) || id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_COARSE ||
           id == CLOCK_MONOTONIC_RAW || id == CLOCK_BOOTTIME;
}

static void advance(struct timespec* ts, int64_t ns) {
    int64_t total = (int64_t)ts->tv_nsec + ns % NS_PER_SEC;
    ts->tv_sec += (time_t)(ns / NS_PER_SEC + total / NS_PER_SEC);
    total %= NS_PER_SEC;
    if (total < 0) {
        total += NS_PER_SEC;
        ts->tv_sec -= 1;
    }
    ts->tv_nsec = (long)total;
}

/* The clock's reading as the programs of the sandbox see it. */
static int virtual_now(clockid_t id, struct timespec* ts, const struct clock_state* state) {
    int r = NEXT(clock_gettime)(id, ts);
    if (r != 0 || !is_elapsed_clock(id)) return r;
    advance(ts, state->paused_ns + (is_wall_clock(id) ? state->shift_ns : 0));
    return 0;
}

EXPORT int clock_gettime(clockid_t id, struct timespec* ts) {
    struct clock_state state;
    if (!load_state(&state)) return NEXT(clock_gettime)(id, ts);
    return virtual_now(id, ts, &state);
}

EXPORT int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
    struct clock_state state;
    if (!load_state(&state)) return NEXT(gettimeofday)(tv, tz);
    int r = NEXT(gettimeofday)(tv, tz); /* fills the obsolete zone argument */
    if (r != 0) return r;
    struct timespec ts = {tv->tv_sec, (long)tv->tv_usec * 1000};
    advance(&ts, state.paused_ns + state.shift_ns);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

EXPORT time_t time(time_t* out) {
    struct clock_state state;
    struct timespec ts;
    if (!load_state(&state) || virtual_now(CLOCK_REALTIME, &ts, &state) != 0) return NEXT(time)(out);
    if (out != NULL) *out = ts.tv_sec;
    return ts.tv_sec;
}

/* ---- pauses ---- */

DECLARE_NEXT(nanosleep);
DECLARE_NEXT(clock_nanosleep);
DECLARE_NEXT(usleep);
DECLARE_NEXT(sleep);

static int valid_pause(const struct timespec* ts) {
    return ts != NULL && ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < NS_PER_SEC;
}

static int64_t nanoseconds(const struct timespec* ts) {
    return (int64_t)ts->tv_sec * NS_PER_SEC + ts->tv_nsec;
}

/* Invalid arguments go to libc, which reports them as the kernel does. */
EXPORT int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (valid_pause(req) && take_pause("nanosleep", nanoseconds(req))) return 0;
    return NEXT(nanosleep)(req, rem);
}

EXPORT int clock_nanosleep(clockid_t id, int flags, const struct timespec* req, struct timespec* rem) {
    if (!is_elapsed_clock(id) || !valid_pause(req)) return NEXT(clock_nanosleep)(id, flags, req, rem);
    int64_t ns = nanoseconds(req);
    if ((flags & TIMER_ABSTIME) != 0) {
        /* Until a moment of the virtual clock: the pause is what is left. */
        struct clock_state state;
        struct timespec now;
        if (!load_state(&state) || virtual_now(id, &now, &state) != 0) {
            return NEXT(clock_nanosleep)(id, flags, req, rem);
        }
        ns -= nanoseconds(&now);
        if (ns < 0) ns = 0;
    }
    return take_pause("clock_nanosleep", ns) ? 0 : NEXT(clock_nanosleep)(id, flags, req, rem);
}

EXPORT int usleep(useconds_t us) {
    return take_pause("usleep", (int64_t)us * 1000) ? 0 : NEXT(usleep)(us);
}

EXPORT unsigned int sleep(unsigned int seconds) {
    return take_pause("sleep", (int64_t)seconds * NS_PER_SEC) ? 0 : NEXT(sleep)(seconds);
}
