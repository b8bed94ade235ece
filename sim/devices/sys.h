/* Kernel calls the preload library makes for its own work. They go straight
 * through syscall(2): the library's file work must never re-enter the
 * wrappers it interposes, nor depend on what sits behind them. Each returns
 * the result or -errno (errno itself is the callers' to restore). */
#ifndef SIM_DEVICES_SYS_H
#define SIM_DEVICES_SYS_H

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static inline long sys_result(long r) {
    return r < 0 ? -errno : r;
}

static inline long sys_openat(int dirfd, const char* path, int flags, unsigned mode) {
    return sys_result(syscall(SYS_openat, dirfd, path, flags, mode));
}

static inline long sys_open(const char* path, int flags) {
    return sys_openat(AT_FDCWD, path, flags | O_CLOEXEC, 0);
}

static inline long sys_close(int fd) {
    return sys_result(syscall(SYS_close, fd));
}

static inline long sys_read(int fd, void* buf, size_t n) {
    return sys_result(syscall(SYS_read, fd, buf, n));
}

static inline long sys_write(int fd, const void* buf, size_t n) {
    return sys_result(syscall(SYS_write, fd, buf, n));
}

static inline long sys_pread(int fd, void* buf, size_t n, int64_t at) {
    return sys_result(syscall(SYS_pread64, fd, buf, n, at));
}

static inline long sys_pwrite(int fd, const void* buf, size_t n, int64_t at) {
    return sys_result(syscall(SYS_pwrite64, fd, buf, n, at));
}

static inline long sys_lseek(int fd, int64_t offset, int whence) {
    return sys_result(syscall(SYS_lseek, fd, offset, whence));
}

static inline long sys_fstat(int fd, struct stat* st) {
    return sys_result(syscall(SYS_fstat, fd, st));
}

static inline long sys_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    return sys_result(syscall(SYS_newfstatat, dirfd, path, st, flags));
}

static inline long sys_fcntl(int fd, int cmd, long arg) {
    return sys_result(syscall(SYS_fcntl, fd, cmd, arg));
}

static inline long sys_flock(int fd, int op) {
    return sys_result(syscall(SYS_flock, fd, op));
}

static inline long sys_ftruncate(int fd, int64_t len) {
    return sys_result(syscall(SYS_ftruncate, fd, len));
}

static inline long sys_rename(const char* from, const char* to) {
    return sys_result(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

static inline long sys_unlink(const char* path) {
    return sys_result(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

static inline long sys_readlinkat(int dirfd, const char* path, char* buf, size_t n) {
    return sys_result(syscall(SYS_readlinkat, dirfd, path, buf, n));
}

static inline long sys_getdents64(int fd, void* buf, size_t n) {
    return sys_result(syscall(SYS_getdents64, fd, buf, n));
}

static inline long sys_memfd_create(const char* name, unsigned flags) {
    return sys_result(syscall(SYS_memfd_create, name, flags));
}

/* Whole-buffer transfers at an offset; short only at end of file. */
static inline long sys_pread_full(int fd, void* buf, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        long r = sys_pread(fd, (char*)buf + done, n - done, at + (int64_t)done);
        if (r == -EINTR) continue;
        if (r < 0) return r;
        if (r == 0) break;
        done += (size_t)r;
    }
    return (long)done;
}

static inline long sys_pwrite_full(int fd, const void* buf, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        long r = sys_pwrite(fd, (const char*)buf + done, n - done, at + (int64_t)done);
        if (r == -EINTR) continue;
        if (r < 0) return r;
        if (r == 0) return -EIO;
        done += (size_t)r;
    }
    return (long)done;
}

/* Reads a small whole file into buf as a NUL-terminated string; returns its
 * length, or -errno (-EFBIG when it does not fit). */
static inline long sys_read_small_file(const char* path, char* buf, size_t capacity) {
    long fd = sys_open(path, O_RDONLY);
    if (fd < 0) return fd;
    long n = sys_pread_full((int)fd, buf, capacity, 0);
    sys_close((int)fd);
    if (n < 0) return n;
    if ((size_t)n >= capacity) return -EFBIG;
    buf[n] = '\0';
    return n;
}

#endif
