/* The simulated BIOS device. A character node of major SIM_BIOS_MAJOR
 * (bios_control.h makes "/dev/zelmbios") opens the regular file
 * SIM_BIOS_DEVICE; descriptors of that file are the device's, across dup(),
 * fork() and exec() alike. Its three requests, as the driver takes them:
 *
 *   0xC1344B13  power-on schedule, 308 bytes: kept by the hardware; with
 *               SIM_BIOS_SWITCH_ON present the driver switches it on (the
 *               "enabled" field at offset 4 becomes 1 in the caller's record)
 *   0xC0884B01  hardware event, 136 bytes: taken as it is
 *   0xC0074B05  hardware clock, 7 bytes: seconds, minutes, hours and four
 *               bytes more, from SIM_BIOS_CLOCK ("S M H [B3 B4 B5 B6]",
 *               decimal, any byte values), else the sandbox's UTC time
 *
 * Any other request is ENOTTY. Every request, failed ones included, is
 * appended to SIM_BIOS_REQUESTS with the program's name and the argument's
 * bytes as the caller passed them. Fault rules "bios open|sched|event|clock"
 * (control.h) fail the open or a request before it reaches the hardware. */
#include "bios.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "faults.h"
#include "sys.h"

struct request_kind {
    unsigned long request;
    unsigned size;
    enum sim_fault_op op;
};

static const struct request_kind kinds[] = {
    {SIM_BIOS_POWER_SCHED, SIM_BIOS_POWER_SCHED_SIZE, SIM_OP_SCHED},
    {SIM_BIOS_EVENT, SIM_BIOS_EVENT_SIZE, SIM_OP_EVENT},
    {SIM_BIOS_CLOCK_GET, SIM_BIOS_CLOCK_SIZE, SIM_OP_CLOCK},
};

static int driver_loaded(struct stat* st) {
    return sys_fstatat(AT_FDCWD, SIM_BIOS_DEVICE, st, 0) == 0;
}

int sim_bios_node(int dirfd, const char* path) {
    if (strstr(path, "bios") == NULL) return 0;
    const int saved = errno;
    struct stat node, device;
    int ours = sys_fstatat(dirfd, path, &node, 0) == 0 && S_ISCHR(node.st_mode) &&
               major(node.st_rdev) == SIM_BIOS_MAJOR && driver_loaded(&device);
    errno = saved;
    return ours;
}

long sim_bios_open(int flags) {
    int fault = sim_fault_check(SIM_FAULT_BIOS_DEVICE, SIM_OP_OPEN, 0);
    if (fault != 0) return -fault;
    long fd = sys_openat(AT_FDCWD, SIM_BIOS_DEVICE, (flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK)), 0);
    return fd == -ENOENT ? -ENODEV : fd;
}

int sim_bios_owns(int fd) {
    const int saved = errno;
    struct stat st, device;
    int ours = fd >= 0 && sys_fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && driver_loaded(&device) &&
               st.st_dev == device.st_dev && st.st_ino == device.st_ino;
    errno = saved;
    return ours;
}

static void record(unsigned long request, int error, const unsigned char* bytes, unsigned size) {
    char program[16] = "";
    syscall(SYS_prctl, PR_GET_NAME, program, 0, 0, 0);
    char line[64 + 2 * SIM_BIOS_POWER_SCHED_SIZE];
    int len = snprintf(line, sizeof(line), "%s %lx %d ", program, request, error);
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < size && len > 0 && (size_t)len + 3 < sizeof(line); ++i) {
        line[len++] = hex[bytes[i] >> 4];
        line[len++] = hex[bytes[i] & 15];
    }
    if (len <= 0) return;
    line[len++] = '\n';
    long fd = sys_openat(AT_FDCWD, SIM_BIOS_REQUESTS, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    sys_write((int)fd, line, (size_t)len);
    sys_close((int)fd);
}

static void read_clock(unsigned char out[SIM_BIOS_CLOCK_SIZE]) {
    memset(out, 0, SIM_BIOS_CLOCK_SIZE);
    char text[128];
    if (sys_read_small_file(SIM_BIOS_CLOCK, text, sizeof(text)) >= 0) {
        char* at = text;
        for (unsigned i = 0; i < SIM_BIOS_CLOCK_SIZE; ++i) {
            char* end = NULL;
            unsigned long v = strtoul(at, &end, 10);
            if (end == at) break;
            out[i] = (unsigned char)v;
            at = end;
        }
        return;
    }
    struct timespec now;
    struct tm utc;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || gmtime_r(&now.tv_sec, &utc) == NULL) return;
    out[0] = (unsigned char)utc.tm_sec;
    out[1] = (unsigned char)utc.tm_min;
    out[2] = (unsigned char)utc.tm_hour;
}

long sim_bios_ioctl(unsigned long request, void* arg) {
    const struct request_kind* kind = NULL;
    for (size_t i = 0; i < sizeof(kinds) / sizeof(kinds[0]); ++i) {
        if (kinds[i].request == request) kind = &kinds[i];
    }
    if (kind == NULL) {
        record(request, ENOTTY, NULL, 0);
        return -ENOTTY;
    }
    if (arg == NULL) {
        record(request, EFAULT, NULL, 0);
        return -EFAULT;
    }
    unsigned char* bytes = arg;
    int fault = sim_fault_check(SIM_FAULT_BIOS_DEVICE, kind->op, 1);
    record(request, fault, bytes, kind->size);
    if (fault != 0) return -fault;
    struct stat st;
    if (kind->op == SIM_OP_SCHED && sys_fstatat(AT_FDCWD, SIM_BIOS_SWITCH_ON, &st, 0) == 0) {
        static const unsigned char on[4] = {1, 0, 0, 0};
        memcpy(bytes + 4, on, sizeof(on));
    }
    if (kind->op == SIM_OP_CLOCK) read_clock(bytes);
    return 0;
}
