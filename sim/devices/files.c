/* Fault rules for regular files and program starts: the flash rules' format
 * (control.h) with DEVICE an absolute path, or a prefix ending in "/".
 *
 * Which calls count: opening (open, openat, creat, fopen, their fortified
 * forms), reading and writing on a descriptor (read, pread, readv, write,
 * pwrite, writev and the rest; copy_file_range, sendfile and splice as a
 * read of their source and a write of their destination), fsync and
 * fdatasync, unlink, unlinkat and remove, rename in every form (either name
 * may match), and a program's start by the exec family (the program's path,
 * or another name of the same file: "/bin/cp" also watches "/usr/bin/cp").
 * A descriptor is known by the path the kernel shows for it, so descriptors
 * inherited across exec (a shell's redirection) count as well.
 *
 * A stdio stream opened (fopen, fdopen) on a path that a rule for opens,
 * reads, writes or fsync watches is served by preload.c over these calls, so
 * its buffer's reads and writes count and fail like the plain calls.
 *
 * Not counted: the C library's own streams on other paths (their buffered
 * reads and writes reach the kernel without passing here), the streams it
 * opens for itself (setmntent), and the shell that system() starts.
 *
 * Counts are shared by every process of the sandbox through
 * SIM_FILE_FAULT_COUNTS and start again whenever the control file changes. */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "fault_counts.h"
#include "faults.h"
#include "files.h"
#include "mtd_store.h"
#include "next.h"
#include "sys.h"

#define MAX_RULES SIM_FAULT_MAX_RULES
#define CONTROL_MAX 16384
#define RULE_PATH_MAX 256
#define PROGRAM_MAX 16

struct file_rule {
    int number; /* among the file's rules for files: where its counts are kept */
    char path[RULE_PATH_MAX];
    enum sim_fault_op op;
    uint32_t nth;
    uint32_t count; /* 0: persistent */
    int error;
    char program[PROGRAM_MAX];
};

static int is_file_op(enum sim_fault_op op) {
    switch (op) {
        case SIM_OP_OPEN:
        case SIM_OP_READ:
        case SIM_OP_WRITE:
        case SIM_OP_FSYNC:
        case SIM_OP_UNLINK:
        case SIM_OP_RENAME:
        case SIM_OP_EXEC: return 1;
        default: return 0;
    }
}

/* Paths are ours; "/dev/mtdN" belongs to the flash rules. */
static int is_file_device(const char* device) {
    return device[0] == '/' && strncmp(device, "/dev/mtd", 8) != 0;
}

/* The control file's identity when it was last found to hold no file rule:
 * the common case costs one stat per call. */
static struct {
    int lock;
    int valid;
    struct stat seen;
} no_rules_cache;

static int same_identity(const struct stat* a, const struct stat* b) {
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size &&
           a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec;
}

/* The cache is only tried, never waited for: a child forked while another
 * thread held it must not hang, it reads the control file instead. */
static int known_without_rules(const struct stat* control) {
    if (__atomic_exchange_n(&no_rules_cache.lock, 1, __ATOMIC_ACQUIRE)) return 0;
    int known = no_rules_cache.valid && same_identity(&no_rules_cache.seen, control);
    __atomic_store_n(&no_rules_cache.lock, 0, __ATOMIC_RELEASE);
    return known;
}

static void remember_without_rules(const struct stat* control) {
    if (__atomic_exchange_n(&no_rules_cache.lock, 1, __ATOMIC_ACQUIRE)) return;
    no_rules_cache.seen = *control;
    no_rules_cache.valid = 1;
    __atomic_store_n(&no_rules_cache.lock, 0, __ATOMIC_RELEASE);
}

/* The file rules of the control file; their count, 0 when there is none. */
static int load_rules(struct file_rule* rules, struct stat* control) {
    if (sys_fstatat(AT_FDCWD, SIM_FAULTS, control, 0) < 0 || known_without_rules(control)) return 0;
    char text[CONTROL_MAX];
    long len = sys_read_small_file(SIM_FAULTS, text, sizeof(text));
    if (len < 0) return 0;
    int n = 0;
    int number = 0;
    char* cursor = text;
    for (char* line; (line = sim_fault_next_line(&cursor)) != NULL;) {
        ++number;
        struct sim_fault_fields f;
        if (sim_fault_parse_line(line, &f) > 0 && is_file_device(f.device)) {
            if (n == MAX_RULES || !is_file_op(f.op) || strlen(f.device) >= RULE_PATH_MAX) {
                sim_fault_complain(number);
            } else {
                struct file_rule* r = &rules[n];
                r->number = n;
                snprintf(r->path, sizeof(r->path), "%s", f.device);
                r->op = f.op;
                r->nth = f.nth;
                r->count = f.count;
                r->error = f.error;
                snprintf(r->program, sizeof(r->program), "%s", f.program);
                ++n;
            }
        }
    }
    if (n == 0) remember_without_rules(control);
    return n;
}

static int same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return sys_fstatat(AT_FDCWD, a, &sa, 0) == 0 && sys_fstatat(AT_FDCWD, b, &sb, 0) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

static int path_watched(const struct file_rule* rule, const char* path) {
    if (path == NULL) return 0;
    const size_t n = strlen(rule->path);
    if (rule->path[n - 1] == '/') return strncmp(path, rule->path, n) == 0;
    return strcmp(path, rule->path) == 0 || (rule->op == SIM_OP_EXEC && same_file(path, rule->path));
}

static int count_and_match(const struct stat* control, const struct file_rule* rules, int n) {
    struct sim_file_fault_counts c;
    const int fd = sim_counts_load(SIM_FILE_FAULT_COUNTS, control, &c, sizeof(c));
    if (fd < 0) return 0;
    int error = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t calls = ++c.calls[rules[i].number];
        if (error == 0 && calls >= rules[i].nth && (rules[i].count == 0 || calls - rules[i].nth < rules[i].count)) {
            error = rules[i].error;
        }
    }
    sim_counts_store(fd, &c, sizeof(c));
    return error;
}

/* 0, or the errno a rule fails the call on `path` (or `other`) with. */
static int check_paths(const struct file_rule* all, int n, const struct stat* control, const char* path,
                       const char* other, enum sim_fault_op op) {
    char program[PROGRAM_MAX] = "";
    syscall(SYS_prctl, PR_GET_NAME, program, 0, 0, 0);
    struct file_rule watching[MAX_RULES];
    int w = 0;
    for (int i = 0; i < n; ++i) {
        const struct file_rule* r = &all[i];
        if (r->op == op && (r->program[0] == '\0' || strcmp(r->program, program) == 0) &&
            (path_watched(r, path) || path_watched(r, other))) {
            watching[w++] = *r;
        }
    }
    return w == 0 ? 0 : count_and_match(control, watching, w);
}

static int fail_with(int error, int saved) {
    errno = error != 0 ? error : saved;
    return error != 0;
}

/* Drops "." components, and ".." with the component before it, in place. */
static void normalize(char* path) {
    char* out = path;
    for (const char* in = path; *in != '\0';) {
        while (*in == '/') ++in;
        const char* end = strchr(in, '/');
        const size_t len = end != NULL ? (size_t)(end - in) : strlen(in);
        if (len == 0 || (len == 1 && in[0] == '.')) {
            /* nothing to keep */
        } else if (len == 2 && in[0] == '.' && in[1] == '.') {
            while (out > path && *--out != '/') {
            }
        } else {
            *out++ = '/';
            memmove(out, in, len);
            out += len;
        }
        in += len;
    }
    if (out == path) *out++ = '/';
    *out = '\0';
}

/* `path` as given relative to `dirfd`, made absolute. */
static int absolute_path_as_given(int dirfd, const char* path, char* out, size_t size) {
    if (path[0] == '/') return snprintf(out, size, "%s", path) < (int)size;
    char base[PATH_MAX];
    long len;
    if (dirfd == AT_FDCWD) {
        len = sys_result(syscall(SYS_getcwd, base, sizeof(base)));
        if (len > 0) len = (long)strlen(base);
    } else {
        char link[32];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd);
        len = sys_readlinkat(AT_FDCWD, link, base, sizeof(base) - 1);
        if (len >= 0) base[len] = '\0';
    }
    if (len <= 0) return 0;
    return snprintf(out, size, "%s%s%s", base, strcmp(base, "/") == 0 ? "" : "/", path) < (int)size;
}

/* An absolute form of `path` as given relative to `dirfd`, "." and ".."
 * taken as written (links are not resolved): what the rules name. */
static int absolute_path(int dirfd, const char* path, char* out, size_t size) {
    int fits = absolute_path_as_given(dirfd, path, out, size);
    if (fits) normalize(out);
    return fits;
}

static int check_at(int dirfd, const char* path, int dirfd2, const char* path2, enum sim_fault_op op) {
    const int saved = errno;
    struct file_rule rules[MAX_RULES];
    struct stat control;
    int n = path != NULL ? load_rules(rules, &control) : 0;
    char full[PATH_MAX], full2[PATH_MAX];
    if (n == 0 || !absolute_path(dirfd, path, full, sizeof(full))) return fail_with(0, saved);
    const int has2 = path2 != NULL && absolute_path(dirfd2, path2, full2, sizeof(full2));
    return fail_with(check_paths(rules, n, &control, full, has2 ? full2 : NULL, op), saved);
}

int sim_file_fault_at(int dirfd, const char* path, enum sim_fault_op op) {
    return check_at(dirfd, path, AT_FDCWD, NULL, op);
}

/* The path the kernel shows for descriptor `fd`; 0 when it names no file. */
static int descriptor_path(int fd, char* path, size_t size) {
    char link[32];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const long len = sys_readlinkat(AT_FDCWD, link, path, size - 1);
    if (len <= 0 || path[0] != '/') return 0;
    path[len] = '\0';
    return 1;
}

int sim_file_fault_fd(int fd, enum sim_fault_op op) {
    const int saved = errno;
    struct file_rule rules[MAX_RULES];
    struct stat control;
    int n = fd >= 0 ? load_rules(rules, &control) : 0;
    char path[PATH_MAX];
    if (n == 0 || !descriptor_path(fd, path, sizeof(path))) return fail_with(0, saved);
    return fail_with(check_paths(rules, n, &control, path, NULL, op), saved);
}

/* ---- streams ---- */

static int is_stream_op(enum sim_fault_op op) {
    return op == SIM_OP_OPEN || op == SIM_OP_READ || op == SIM_OP_WRITE || op == SIM_OP_FSYNC;
}

static int watches_stream(const struct file_rule* rules, int n, const char* path) {
    for (int i = 0; i < n; ++i) {
        if (is_stream_op(rules[i].op) && path_watched(&rules[i], path)) return 1;
    }
    return 0;
}

int sim_file_stream_watched_at(int dirfd, const char* path) {
    const int saved = errno;
    struct file_rule rules[MAX_RULES];
    struct stat control;
    const int n = path != NULL ? load_rules(rules, &control) : 0;
    char full[PATH_MAX];
    const int watched = n > 0 && absolute_path(dirfd, path, full, sizeof(full)) && watches_stream(rules, n, full);
    errno = saved;
    return watched;
}

int sim_file_stream_watched_fd(int fd) {
    const int saved = errno;
    struct file_rule rules[MAX_RULES];
    struct stat control;
    const int n = fd >= 0 ? load_rules(rules, &control) : 0;
    char path[PATH_MAX];
    const int watched = n > 0 && descriptor_path(fd, path, sizeof(path)) && watches_stream(rules, n, path);
    errno = saved;
    return watched;
}

/* ---- calls that only this family interposes ---- */

DECLARE_NEXT(fsync);
DECLARE_NEXT(fdatasync);
DECLARE_NEXT(unlink);
DECLARE_NEXT(unlinkat);
DECLARE_NEXT(remove);
DECLARE_NEXT(rename);
DECLARE_NEXT(renameat);
DECLARE_NEXT(renameat2);
DECLARE_NEXT(splice);
DECLARE_NEXT(execve);
DECLARE_NEXT(execv);
DECLARE_NEXT(execvp);
DECLARE_NEXT(execvpe);

EXPORT int fsync(int fd) {
    return sim_file_fault_fd(fd, SIM_OP_FSYNC) ? -1 : NEXT(fsync)(fd);
}

EXPORT int fdatasync(int fd) {
    return sim_file_fault_fd(fd, SIM_OP_FSYNC) ? -1 : NEXT(fdatasync)(fd);
}

EXPORT int unlink(const char* path) {
    return sim_file_fault_at(AT_FDCWD, path, SIM_OP_UNLINK) ? -1 : NEXT(unlink)(path);
}

EXPORT int unlinkat(int dirfd, const char* path, int flags) {
    return sim_file_fault_at(dirfd, path, SIM_OP_UNLINK) ? -1 : NEXT(unlinkat)(dirfd, path, flags);
}

EXPORT int remove(const char* path) {
    return sim_file_fault_at(AT_FDCWD, path, SIM_OP_UNLINK) ? -1 : NEXT(remove)(path);
}

EXPORT int rename(const char* from, const char* to) {
    return check_at(AT_FDCWD, from, AT_FDCWD, to, SIM_OP_RENAME) ? -1 : NEXT(rename)(from, to);
}

EXPORT int renameat(int fromdir, const char* from, int todir, const char* to) {
    return check_at(fromdir, from, todir, to, SIM_OP_RENAME) ? -1 : NEXT(renameat)(fromdir, from, todir, to);
}

EXPORT int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
    return check_at(fromdir, from, todir, to, SIM_OP_RENAME) ? -1 : NEXT(renameat2)(fromdir, from, todir, to, flags);
}

EXPORT ssize_t splice(int in, loff_t* in_at, int out, loff_t* out_at, size_t n, unsigned flags) {
    if (sim_file_fault_fd(in, SIM_OP_READ) || sim_file_fault_fd(out, SIM_OP_WRITE)) return -1;
    return NEXT(splice)(in, in_at, out, out_at, n, flags);
}

/* The file a PATH search would start, for a name without "/"; 0 when none. */
static int search_path(const char* name, char* out, size_t size) {
    const char* dirs = getenv("PATH");
    if (dirs == NULL) dirs = "/bin:/usr/bin";
    while (*dirs != '\0') {
        const char* colon = strchr(dirs, ':');
        const size_t len = colon != NULL ? (size_t)(colon - dirs) : strlen(dirs);
        if (snprintf(out, size, "%.*s/%s", (int)len, dirs, name) < (int)size &&
            sys_result(syscall(SYS_faccessat, AT_FDCWD, out, X_OK)) == 0) {
            return 1;
        }
        dirs += len + (colon != NULL ? 1 : 0);
    }
    return 0;
}

/* A start counts only for a program that exists: a shell's PATH search
 * tries names that are not there first. */
static int exec_fault(const char* path, int search) {
    char found[PATH_MAX];
    if (path == NULL) return 0;
    if (search && strchr(path, '/') == NULL) {
        if (!search_path(path, found, sizeof(found))) return 0;
        path = found;
    }
    if (sys_result(syscall(SYS_faccessat, AT_FDCWD, path, X_OK)) != 0) return 0;
    return sim_file_fault_at(AT_FDCWD, path, SIM_OP_EXEC);
}

EXPORT int execve(const char* path, char* const argv[], char* const envp[]) {
    return exec_fault(path, 0) ? -1 : NEXT(execve)(path, argv, envp);
}

EXPORT int execv(const char* path, char* const argv[]) {
    return exec_fault(path, 0) ? -1 : NEXT(execv)(path, argv);
}

EXPORT int execvp(const char* file, char* const argv[]) {
    return exec_fault(file, 1) ? -1 : NEXT(execvp)(file, argv);
}

EXPORT int execvpe(const char* file, char* const argv[], char* const envp[]) {
    return exec_fault(file, 1) ? -1 : NEXT(execvpe)(file, argv, envp);
}
