/* sim-devices: a preload library standing in for the appliance's kernel
 * drivers inside sim/sandbox. Loaded into every program of the sandbox
 * (/etc/ld.so.preload), it answers for the MTD character devices
 * "/dev/mtdN" (and "/dev/mtdNro") on the flash chip that sim/appliance's
 * builder lays out under /run/sim/mtd (mtd_store.h); mtd.c holds what the
 * driver does.
 *
 * Which descriptors are ours: opening a path that names a character device
 * node of major 90 (the builder makes /dev/mtdN with minor 2N, /dev/mtdNro
 * with 2N + 1) opens a hard link to the chip (/run/sim/mtd/node/mtdN), so
 * the descriptor's file position is the position in the partition and is
 * shared by dup()s and across fork() and exec() like the kernel's. A program
 * started with such a descriptor (a shell redirection) finds it again by its
 * link name. Every other descriptor goes to the next definition of the call
 * (dlsym RTLD_NEXT) untouched, errno included. Without a simulated flash
 * (no /run/sim/mtd/layout) nothing is intercepted: opening a node then fails
 * as on a kernel without the driver.
 *
 * Also served while a simulated flash exists: "/proc/mtd" (the kernel's
 * partition list, which the mtd-utils library reads when the sysfs class
 * directory is missing), and "/sys/class/mtd" made absent so those tools
 * never mix the host's flash with the simulated one.
 *
 * Not covered: stdio streams over an inherited MTD descriptor (stdin
 * redirected from /dev/mtdN) read the chip file raw; fopen() and fdopen() of
 * the devices themselves are covered. Descriptors above 4095 are refused.
 *
 * Streams that fopen() or fdopen() make on a file that a file rule watches
 * for opens, reads, writes or fsync are served here as well, over the
 * interposed read(), write() and lseek(), so that the rules reach what the C
 * library's own stream would do inside itself; every other stream is the C
 * library's.
 *
 * Also here: the BIOS device (bios.c), the virtual clock (clock.c), and
 * system call 405 with the progress-write trace (traces.c).
 * Regular files and program starts have fault rules of their own (files.c);
 * the calls here ask it before they run.
 *
 * Fault injection: see control.h for the control file /run/sim/faults:
 *     DEVICE OPERATION NTH ERRNO [once|persistent|COUNT [PROGRAM]]
 *     mtd1   write     3   EIO   once        the 3rd write to /dev/mtd1 fails
 *     mtd1   erase     2   EIO   persistent  every erase from the 2nd on fails
 *     mtd1   read      2   EIO   once updater  the updater's 2nd read fails
 *
 * Rules for this library: plain C, no allocation of its own, nothing to
 * initialise before the first call (the one constructor only adopts
 * inherited descriptors), errno preserved on success. */
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files.h"
#include "mount.h"
#include "mtd.h"
#include "next.h"
#include "sys.h"

#include "bios.h"
#include "traces.h"

#define MAX_FDS 4096

/* ---- descriptors that stand for an open MTD device ---- */

struct slot {
    unsigned char owned;
    unsigned char accmode;
    short index;
    short minor;
    dev_t dev; /* of the chip link opened: tells a reused descriptor number apart */
    ino_t ino;
};

/* Indexed by descriptor number. Not locked: two threads opening, closing or
 * duplicating onto the same number at once race in the program already. */
static struct slot slots[MAX_FDS];

static long remember(int fd, int index, int minor, int accmode) {
    struct stat st;
    if (fd >= MAX_FDS) {
        sys_close(fd);
        return -EMFILE;
    }
    if (sys_fstat(fd, &st) < 0) {
        sys_close(fd);
        return -EIO;
    }
    struct slot s = {1, (unsigned char)accmode, (short)index, (short)minor, st.st_dev, st.st_ino};
    slots[fd] = s;
    return fd;
}

static void forget(int fd) {
    if (fd >= 0 && fd < MAX_FDS) slots[fd].owned = 0;
}

/* 1 when `fd` is one of ours, with its open in *file. A number closed behind
 * our back (close_range, closefrom) and reused is recognised and dropped. */
static int lookup(int fd, struct sim_mtd_file* file) {
    if (fd < 0 || fd >= MAX_FDS || !slots[fd].owned) return 0;
    const struct slot s = slots[fd];
    const int saved = errno;
    struct stat st;
    long r = sys_fstat(fd, &st);
    errno = saved;
    if (r < 0 || st.st_dev != s.dev || st.st_ino != s.ino) {
        forget(fd);
        return 0;
    }
    file->fd = fd;
    file->index = s.index;
    file->minor = s.minor;
    file->accmode = s.accmode;
    return 1;
}

static long finish(long r, int saved) {
    if (r < 0) {
        errno = (int)-r;
        return -1;
    }
    errno = saved;
    return r;
}

static int flash_present(void) {
    struct stat st;
    return sys_fstatat(AT_FDCWD, SIM_MTD_LAYOUT, &st, 0) == 0;
}

/* Descriptors inherited through exec(): found by the name of their link. */
__attribute__((constructor)) static void adopt_inherited(void) {
    const int saved = errno;
    long dir = flash_present() ? sys_open("/proc/self/fd", O_RDONLY | O_DIRECTORY) : -1;
    if (dir < 0) {
        errno = saved;
        return;
    }
    static const char prefix[] = SIM_MTD_NODE_PREFIX;
    char entries[2048];
    long n;
    while ((n = sys_getdents64((int)dir, entries, sizeof(entries))) > 0) {
        for (long at = 0; at < n;) {
            const struct dirent64* e = (const struct dirent64*)(entries + at);
            at += e->d_reclen;
            char target[sizeof(prefix) + 16];
            long len = sys_readlinkat((int)dir, e->d_name, target, sizeof(target) - 1);
            if (len <= (long)sizeof(prefix) - 1 || memcmp(target, prefix, sizeof(prefix) - 1) != 0) continue;
            target[len] = '\0';
            char* end = NULL;
            long index = strtol(target + sizeof(prefix) - 1, &end, 10);
            int fd = atoi(e->d_name);
            long flags = sys_fcntl(fd, F_GETFL, 0);
            if (*end != '\0' || index < 0 || index >= SIM_MTD_MAX_PARTITIONS || fd == dir || flags < 0) continue;
            remember(fd, (int)index, (int)index * 2, (int)(flags & O_ACCMODE));
        }
    }
    sys_close((int)dir);
    errno = saved;
}

/* ---- opening ---- */

static int is_proc_mtd(const char* path) {
    return strcmp(path, "/proc/mtd") == 0;
}

/* A snapshot of the partition list, as the kernel renders /proc/mtd. */
static long open_proc_mtd(int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    char text[SIM_MTD_LAYOUT_MAX];
    long len = sim_mtd_proc_text(text, sizeof(text));
    if (len < 0) return len;
    long fd = sys_memfd_create("proc-mtd", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0) return fd;
    if (sys_pwrite_full((int)fd, text, (size_t)len, 0) < 0) {
        sys_close((int)fd);
        return -EIO;
    }
    return fd;
}

/* The minor number when `path` names an MTD character device node. */
static int mtd_node_minor(int dirfd, const char* path) {
    if (strstr(path, "mtd") == NULL) return -1;
    struct stat st;
    if (sys_fstatat(dirfd, path, &st, 0) < 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != SIM_MTD_MAJOR) {
        return -1;
    }
    return (int)minor(st.st_rdev);
}

/* Opens an MTD node or /proc/mtd into *result (errno set on failure) and
 * returns 1; returns 0 when the real call must run. */
static int device_open(int dirfd, const char* path, int flags, int* result) {
    if (path == NULL || (flags & O_PATH) != 0) return 0;
    if (sim_file_fault_at(dirfd, path, SIM_OP_OPEN)) {
        *result = -1;
        return 1;
    }
    const int saved = errno;
    long fd;
    int node_minor;
    if (is_proc_mtd(path) && flash_present()) {
        fd = open_proc_mtd(flags);
    } else if ((node_minor = mtd_node_minor(dirfd, path)) >= 0 && flash_present()) {
        fd = sim_mtd_open(node_minor, flags);
        if (fd >= 0) fd = remember((int)fd, node_minor / 2, node_minor, flags & O_ACCMODE);
    } else if (sim_bios_node(dirfd, path)) {
        fd = sim_bios_open(flags);
    } else {
        errno = saved;
        return 0;
    }
    *result = (int)finish(fd, saved);
    return 1;
}

static int needs_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

#define MODE_ARG(flags, mode)                 \
    do {                                      \
        if (needs_mode(flags)) {              \
            va_list ap;                       \
            va_start(ap, flags);              \
            mode = va_arg(ap, mode_t);        \
            va_end(ap);                       \
        }                                     \
    } while (0)

DECLARE_NEXT(open);
DECLARE_NEXT(open64);
DECLARE_NEXT(openat);
DECLARE_NEXT(openat64);
DECLARE_NEXT(__open_2);
DECLARE_NEXT(__open64_2);
DECLARE_NEXT(__openat_2);
DECLARE_NEXT(__openat64_2);
DECLARE_NEXT(creat);
DECLARE_NEXT(creat64);

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

EXPORT int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    int fd;
    return device_open(AT_FDCWD, path, flags, &fd) ? fd : NEXT(open)(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    int fd;
    return device_open(AT_FDCWD, path, flags, &fd) ? fd : NEXT(open64)(path, flags, mode);
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    int fd;
    return device_open(dirfd, path, flags, &fd) ? fd : NEXT(openat)(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    MODE_ARG(flags, mode);
    int fd;
    return device_open(dirfd, path, flags, &fd) ? fd : NEXT(openat64)(dirfd, path, flags, mode);
}

EXPORT int __open_2(const char* path, int flags) {
    int fd;
    return device_open(AT_FDCWD, path, flags, &fd) ? fd : NEXT(__open_2)(path, flags);
}

EXPORT int __open64_2(const char* path, int flags) {
    int fd;
    return device_open(AT_FDCWD, path, flags, &fd) ? fd : NEXT(__open64_2)(path, flags);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    int fd;
    return device_open(dirfd, path, flags, &fd) ? fd : NEXT(__openat_2)(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    int fd;
    return device_open(dirfd, path, flags, &fd) ? fd : NEXT(__openat64_2)(dirfd, path, flags);
}

EXPORT int creat(const char* path, mode_t mode) {
    int fd;
    return device_open(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, &fd) ? fd : NEXT(creat)(path, mode);
}

EXPORT int creat64(const char* path, mode_t mode) {
    int fd;
    return device_open(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, &fd) ? fd : NEXT(creat64)(path, mode);
}

/* ---- descriptor life ---- */

DECLARE_NEXT(close);
DECLARE_NEXT(dup);
DECLARE_NEXT(dup2);
DECLARE_NEXT(dup3);
DECLARE_NEXT(fcntl);
DECLARE_NEXT(fcntl64);

int fcntl64(int fd, int cmd, ...);

EXPORT int close(int fd) {
    forget(fd);
    return NEXT(close)(fd);
}

/* The duplicate `to` of `from` stands for the same open. */
static int track_dup(int from, int to) {
    if (to < 0 || to == from) return to;
    forget(to);
    struct sim_mtd_file file;
    if (!lookup(from, &file)) return to;
    if (to >= MAX_FDS) {
        sys_close(to);
        errno = EMFILE;
        return -1;
    }
    slots[to] = slots[from];
    return to;
}

EXPORT int dup(int fd) {
    return track_dup(fd, NEXT(dup)(fd));
}

EXPORT int dup2(int fd, int to) {
    return track_dup(fd, NEXT(dup2)(fd, to));
}

EXPORT int dup3(int fd, int to, int flags) {
    return track_dup(fd, NEXT(dup3)(fd, to, flags));
}

static int is_dup_command(int cmd) {
    return cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC;
}

EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int r = NEXT(fcntl)(fd, cmd, arg);
    return is_dup_command(cmd) ? track_dup(fd, r) : r;
}

EXPORT int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int r = NEXT(fcntl64)(fd, cmd, arg);
    return is_dup_command(cmd) ? track_dup(fd, r) : r;
}

/* ---- data ---- */

DECLARE_NEXT(read);
DECLARE_NEXT(write);
DECLARE_NEXT(pread);
DECLARE_NEXT(pread64);
DECLARE_NEXT(pwrite);
DECLARE_NEXT(pwrite64);
DECLARE_NEXT(readv);
DECLARE_NEXT(writev);
DECLARE_NEXT(preadv);
DECLARE_NEXT(pwritev);
DECLARE_NEXT(__read_chk);
DECLARE_NEXT(__pread_chk);
DECLARE_NEXT(__pread64_chk);
DECLARE_NEXT(lseek);
DECLARE_NEXT(lseek64);

ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen);
ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen);
ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t buflen);
void __chk_fail(void) __attribute__((noreturn));

static ssize_t device_read(const struct sim_mtd_file* file, void* buf, size_t n, const int64_t* at) {
    const int saved = errno;
    return finish(sim_mtd_read(file, buf, n, at), saved);
}

static ssize_t device_write(const struct sim_mtd_file* file, const void* buf, size_t n, const int64_t* at) {
    const int saved = errno;
    return finish(sim_mtd_write(file, buf, n, at), saved);
}

EXPORT ssize_t read(int fd, void* buf, size_t n) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_read(&file, buf, n, NULL) : NEXT(read)(fd, buf, n);
}

EXPORT ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    if (n > buflen) __chk_fail();
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_read(&file, buf, n, NULL) : NEXT(__read_chk)(fd, buf, n, buflen);
}

EXPORT ssize_t write(int fd, const void* buf, size_t n) {
    if (sim_file_fault_fd(fd, SIM_OP_WRITE)) return -1;
    struct sim_mtd_file file;
    if (lookup(fd, &file)) return device_write(&file, buf, n, NULL);
    const ssize_t r = NEXT(write)(fd, buf, n);
    sim_progress_trace(fd, buf, r);
    return r;
}

EXPORT ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    struct sim_mtd_file file;
    const int64_t pos = at;
    return lookup(fd, &file) ? device_read(&file, buf, n, &pos) : NEXT(pread)(fd, buf, n, at);
}

EXPORT ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    struct sim_mtd_file file;
    const int64_t pos = at;
    return lookup(fd, &file) ? device_read(&file, buf, n, &pos) : NEXT(pread64)(fd, buf, n, at);
}

EXPORT ssize_t __pread_chk(int fd, void* buf, size_t n, off_t at, size_t buflen) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    if (n > buflen) __chk_fail();
    struct sim_mtd_file file;
    const int64_t pos = at;
    return lookup(fd, &file) ? device_read(&file, buf, n, &pos) : NEXT(__pread_chk)(fd, buf, n, at, buflen);
}

EXPORT ssize_t __pread64_chk(int fd, void* buf, size_t n, off64_t at, size_t buflen) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    if (n > buflen) __chk_fail();
    struct sim_mtd_file file;
    const int64_t pos = at;
    return lookup(fd, &file) ? device_read(&file, buf, n, &pos) : NEXT(__pread64_chk)(fd, buf, n, at, buflen);
}

EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_WRITE)) return -1;
    struct sim_mtd_file file;
    const int64_t pos = at;
    if (lookup(fd, &file)) return device_write(&file, buf, n, &pos);
    const ssize_t r = NEXT(pwrite)(fd, buf, n, at);
    sim_progress_trace(fd, buf, r);
    return r;
}

EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_WRITE)) return -1;
    struct sim_mtd_file file;
    const int64_t pos = at;
    return lookup(fd, &file) ? device_write(&file, buf, n, &pos) : NEXT(pwrite64)(fd, buf, n, at);
}

/* Vectors go one buffer at a time, stopping at the first short transfer. */
static ssize_t device_vector(const struct sim_mtd_file* file, const struct iovec* iov, int count, int64_t* at,
                             int writing) {
    if (count < 0 || count > IOV_MAX) {
        errno = EINVAL;
        return -1;
    }
    ssize_t total = 0;
    for (int i = 0; i < count; ++i) {
        ssize_t r = writing ? device_write(file, iov[i].iov_base, iov[i].iov_len, at)
                            : device_read(file, iov[i].iov_base, iov[i].iov_len, at);
        if (r < 0) return total > 0 ? total : -1;
        total += r;
        if (at != NULL) *at += r;
        if ((size_t)r < iov[i].iov_len) break;
    }
    return total;
}

EXPORT ssize_t readv(int fd, const struct iovec* iov, int count) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_vector(&file, iov, count, NULL, 0) : NEXT(readv)(fd, iov, count);
}

EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (sim_file_fault_fd(fd, SIM_OP_WRITE)) return -1;
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_vector(&file, iov, count, NULL, 1) : NEXT(writev)(fd, iov, count);
}

EXPORT ssize_t preadv(int fd, const struct iovec* iov, int count, off_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_READ)) return -1;
    struct sim_mtd_file file;
    int64_t pos = at;
    return lookup(fd, &file) ? device_vector(&file, iov, count, &pos, 0) : NEXT(preadv)(fd, iov, count, at);
}

EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
    if (sim_file_fault_fd(fd, SIM_OP_WRITE)) return -1;
    struct sim_mtd_file file;
    int64_t pos = at;
    return lookup(fd, &file) ? device_vector(&file, iov, count, &pos, 1) : NEXT(pwritev)(fd, iov, count, at);
}

static off64_t device_seek(const struct sim_mtd_file* file, off64_t offset, int whence) {
    const int saved = errno;
    return finish(sim_mtd_seek(file, offset, whence), saved);
}

EXPORT off_t lseek(int fd, off_t offset, int whence) {
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_seek(&file, offset, whence) : NEXT(lseek)(fd, offset, whence);
}

EXPORT off64_t lseek64(int fd, off64_t offset, int whence) {
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_seek(&file, offset, whence) : NEXT(lseek64)(fd, offset, whence);
}

/* ---- requests ---- */

DECLARE_NEXT(ioctl);

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int saved = errno;
    if (sim_bios_owns(fd)) return (int)finish(sim_bios_ioctl(request, arg), saved);
    struct sim_mtd_file file;
    if (!lookup(fd, &file)) return NEXT(ioctl)(fd, request, arg);
    return (int)finish(sim_mtd_ioctl(&file, request, arg), saved);
}

/* ---- status: a character device, not the chip file ---- */

DECLARE_NEXT(fstat);
DECLARE_NEXT(fstat64);
DECLARE_NEXT(fstatat);
DECLARE_NEXT(fstatat64);
DECLARE_NEXT(statx);

_Static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat64 is stat on this platform");

static int device_stat(const struct sim_mtd_file* file, struct stat* st) {
    const int saved = errno;
    long r = sys_fstat(file->fd, st);
    if (r == 0) sim_mtd_present_stat(file, st);
    return (int)finish(r, saved);
}

static int is_empty_path(const char* path, int flags) {
    return (flags & AT_EMPTY_PATH) != 0 && path != NULL && path[0] == '\0';
}

EXPORT int fstat(int fd, struct stat* st) {
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_stat(&file, st) : NEXT(fstat)(fd, st);
}

EXPORT int fstat64(int fd, struct stat64* st) {
    struct sim_mtd_file file;
    return lookup(fd, &file) ? device_stat(&file, (struct stat*)st) : NEXT(fstat64)(fd, st);
}

EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    struct sim_mtd_file file;
    return is_empty_path(path, flags) && lookup(dirfd, &file) ? device_stat(&file, st)
                                                               : NEXT(fstatat)(dirfd, path, st, flags);
}

EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    struct sim_mtd_file file;
    return is_empty_path(path, flags) && lookup(dirfd, &file) ? device_stat(&file, (struct stat*)st)
                                                               : NEXT(fstatat64)(dirfd, path, st, flags);
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* stx) {
    struct sim_mtd_file file;
    int r = NEXT(statx)(dirfd, path, flags, mask, stx);
    if (r == 0 && is_empty_path(path, flags) && lookup(dirfd, &file)) {
        stx->stx_mode = S_IFCHR | 0600;
        stx->stx_rdev_major = SIM_MTD_MAJOR;
        stx->stx_rdev_minor = (unsigned)file.minor;
        stx->stx_size = 0;
        stx->stx_blocks = 0;
    }
    return r;
}

/* ---- what a character device refuses and a regular file would allow ---- */

DECLARE_NEXT(copy_file_range);
DECLARE_NEXT(sendfile);
DECLARE_NEXT(sendfile64);
DECLARE_NEXT(mmap);
DECLARE_NEXT(mmap64);
DECLARE_NEXT(ftruncate);
DECLARE_NEXT(ftruncate64);

static int either_ours(int a, int b) {
    struct sim_mtd_file file;
    return lookup(a, &file) || lookup(b, &file);
}

EXPORT ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t n, unsigned flags) {
    if (sim_file_fault_fd(in, SIM_OP_READ) || sim_file_fault_fd(out, SIM_OP_WRITE)) return -1;
    if (!either_ours(in, out)) return NEXT(copy_file_range)(in, in_at, out, out_at, n, flags);
    errno = EINVAL; /* not regular files: callers fall back to read and write */
    return -1;
}

EXPORT ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    if (sim_file_fault_fd(in, SIM_OP_READ) || sim_file_fault_fd(out, SIM_OP_WRITE)) return -1;
    if (!either_ours(in, out)) return NEXT(sendfile)(out, in, at, n);
    errno = EINVAL;
    return -1;
}

EXPORT ssize_t sendfile64(int out, int in, off64_t* at, size_t n) {
    if (sim_file_fault_fd(in, SIM_OP_READ) || sim_file_fault_fd(out, SIM_OP_WRITE)) return -1;
    if (!either_ours(in, out)) return NEXT(sendfile64)(out, in, at, n);
    errno = EINVAL;
    return -1;
}

EXPORT void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t at) {
    struct sim_mtd_file file;
    if (!lookup(fd, &file)) return NEXT(mmap)(addr, len, prot, flags, fd, at);
    errno = ENODEV; /* NOR behind an MMU cannot be mapped */
    return MAP_FAILED;
}

EXPORT void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off64_t at) {
    struct sim_mtd_file file;
    if (!lookup(fd, &file)) return NEXT(mmap64)(addr, len, prot, flags, fd, at);
    errno = ENODEV;
    return MAP_FAILED;
}

EXPORT int ftruncate(int fd, off_t len) {
    struct sim_mtd_file file;
    if (!lookup(fd, &file)) return NEXT(ftruncate)(fd, len);
    errno = EINVAL;
    return -1;
}

EXPORT int ftruncate64(int fd, off64_t len) {
    struct sim_mtd_file file;
    if (!lookup(fd, &file)) return NEXT(ftruncate64)(fd, len);
    errno = EINVAL;
    return -1;
}

/* ---- stdio streams over the devices and over watched files ---- */

DECLARE_NEXT(fopen);
DECLARE_NEXT(fopen64);
DECLARE_NEXT(fdopen);

/* A stream whose calls go to `io` with the descriptor as cookie. fileno()
 * gives the descriptor, as on the C library's own streams, so that
 * fsync(fileno(stream)), flock() and C++ file streams work on it. */
static FILE* cookie_stream(int fd, const char* mode, cookie_io_functions_t io) {
    FILE* stream = fopencookie((void*)(intptr_t)fd, mode, io);
    if (stream != NULL) stream->_fileno = fd;
    return stream;
}

static ssize_t stream_read(void* cookie, char* buf, size_t n) {
    struct sim_mtd_file file;
    if (!lookup((int)(intptr_t)cookie, &file)) {
        errno = EBADF;
        return -1;
    }
    return device_read(&file, buf, n, NULL);
}

static ssize_t stream_write(void* cookie, const char* buf, size_t n) {
    struct sim_mtd_file file;
    if (!lookup((int)(intptr_t)cookie, &file)) {
        errno = EBADF;
        return 0;
    }
    ssize_t r = device_write(&file, buf, n, NULL);
    return r < 0 ? 0 : r;
}

static int stream_seek(void* cookie, off64_t* at, int whence) {
    struct sim_mtd_file file;
    if (!lookup((int)(intptr_t)cookie, &file)) {
        errno = EBADF;
        return -1;
    }
    off64_t r = device_seek(&file, *at, whence);
    if (r < 0) return -1;
    *at = r;
    return 0;
}

static int stream_close(void* cookie) {
    return close((int)(intptr_t)cookie);
}

static FILE* device_stream(int fd, const char* mode) {
    static const cookie_io_functions_t io = {stream_read, stream_write, stream_seek, stream_close};
    return cookie_stream(fd, mode, io);
}

/* A watched file's stream makes one read(2) or write(2) of ours where the C
 * library's stream would make one of its own, so the file rules count and
 * fail them. */
static ssize_t watched_stream_read(void* cookie, char* buf, size_t n) {
    return read((int)(intptr_t)cookie, buf, n);
}

/* Like the C library's streams: on until all is written or a call fails;
 * what went before the failure counts, errno is the failed call's. */
static ssize_t watched_stream_write(void* cookie, const char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = write((int)(intptr_t)cookie, buf + done, n - done);
        if (r <= 0) break;
        done += (size_t)r;
    }
    return (ssize_t)done;
}

static int watched_stream_seek(void* cookie, off64_t* at, int whence) {
    const off64_t r = lseek64((int)(intptr_t)cookie, *at, whence);
    if (r < 0) return -1;
    *at = r;
    return 0;
}

static FILE* watched_stream(int fd, const char* mode) {
    static const cookie_io_functions_t io = {watched_stream_read, watched_stream_write, watched_stream_seek,
                                             stream_close};
    return cookie_stream(fd, mode, io);
}

/* open(2) flags for an fopen() mode; 0 for a mode fopen() would refuse. */
static int stream_flags(const char* mode, int* flags) {
    if (mode == NULL) return 0;
    switch (mode[0]) {
        case 'r': *flags = O_RDONLY; break;
        case 'w': *flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case 'a': *flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: return 0;
    }
    if (strchr(mode, '+') != NULL) *flags = (*flags & ~O_ACCMODE) | O_RDWR;
    if (strchr(mode, 'x') != NULL) *flags |= O_EXCL;
    if (strchr(mode, 'e') != NULL) *flags |= O_CLOEXEC;
    return 1;
}

/* Opens a file a rule watches as fopen() would (the open itself was checked
 * by device_open); 0 when no rule watches it. */
static int watched_file_open(const char* path, int flags, int* result) {
    if (!sim_file_stream_watched_at(AT_FDCWD, path)) return 0;
    const int saved = errno;
    *result = (int)finish(sys_openat(AT_FDCWD, path, flags, 0666), saved);
    return 1;
}

static int open_stream(const char* path, const char* mode, FILE** stream) {
    int flags;
    int fd;
    if (!stream_flags(mode, &flags)) return 0;
    const int device = device_open(AT_FDCWD, path, flags, &fd);
    if (!device && !watched_file_open(path, flags, &fd)) return 0;
    *stream = NULL;
    if (fd < 0) return 1;
    struct sim_mtd_file file;
    if (!device) {
        *stream = watched_stream(fd, mode);
    } else {
        *stream = lookup(fd, &file) ? device_stream(fd, mode) : NEXT(fdopen)(fd, mode);
    }
    if (*stream == NULL) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return 1;
}

EXPORT FILE* fopen(const char* path, const char* mode) {
    FILE* stream;
    return open_stream(path, mode, &stream) ? stream : NEXT(fopen)(path, mode);
}

EXPORT FILE* fopen64(const char* path, const char* mode) {
    FILE* stream;
    return open_stream(path, mode, &stream) ? stream : NEXT(fopen64)(path, mode);
}

/* What fdopen() checks and does before it makes a stream: the mode must fit
 * the descriptor's access, and "a" turns appending on. */
static int fit_descriptor(int fd, int flags) {
    const long now = sys_fcntl(fd, F_GETFL, 0);
    if (now < 0) return (int)now;
    const int opened = (int)now & O_ACCMODE;
    if ((opened == O_RDONLY && (flags & O_ACCMODE) != O_RDONLY) ||
        (opened == O_WRONLY && (flags & O_ACCMODE) != O_WRONLY)) {
        return -EINVAL;
    }
    if ((flags & O_APPEND) != 0 && (now & O_APPEND) == 0) return (int)sys_fcntl(fd, F_SETFL, now | O_APPEND);
    return 0;
}

EXPORT FILE* fdopen(int fd, const char* mode) {
    struct sim_mtd_file file;
    if (lookup(fd, &file)) return device_stream(fd, mode);
    int flags;
    if (!stream_flags(mode, &flags) || !sim_file_stream_watched_fd(fd)) return NEXT(fdopen)(fd, mode);
    const int saved = errno;
    if (finish(fit_descriptor(fd, flags), saved) < 0) return NULL;
    return watched_stream(fd, mode);
}

/* ---- the kernel's MTD listings ---- */

DECLARE_NEXT(access);
DECLARE_NEXT(faccessat);
DECLARE_NEXT(opendir);

static int proc_mtd_access(const char* path, int mode, int* result) {
    if (path == NULL || !is_proc_mtd(path) || !flash_present()) return 0;
    if ((mode & (W_OK | X_OK)) != 0) {
        errno = EACCES;
        *result = -1;
    } else {
        *result = 0;
    }
    return 1;
}

EXPORT int access(const char* path, int mode) {
    int r;
    return proc_mtd_access(path, mode, &r) ? r : NEXT(access)(path, mode);
}

EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) {
    int r;
    return proc_mtd_access(path, mode, &r) ? r : NEXT(faccessat)(dirfd, path, mode, flags);
}

static int is_sys_class_mtd(const char* path) {
    static const char dir[] = "/sys/class/mtd";
    const size_t n = sizeof(dir) - 1;
    return path != NULL && strncmp(path, dir, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

EXPORT DIR* opendir(const char* path) {
    if (is_sys_class_mtd(path) && flash_present()) {
        errno = ENOENT;
        return NULL;
    }
    return NEXT(opendir)(path);
}

/* ---- file systems this kernel lacks (mount.c) ---- */

DECLARE_NEXT(mount);

EXPORT int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data) {
    const int r = NEXT(mount)(source, target, type, flags, data);
    return r == 0 || errno != ENODEV ? r : sim_mount_without_driver(source, target, type, flags, NEXT(mount));
}
