/*
 * Reads the fault control file on every watched call and decides whether that call fails.
 * sim_fault_check parses each rule line, keeps the MTD, BIOS and sys405 rules that watch this
 * call, and hands them to count_and_match. count_and_match bumps their counts in the shared counts
 * file between sim_counts_load and sim_counts_store, which hold its lock, and returns the errno of
 * the first rule whose window covers the call. files.c reuses the line splitting, the counts file
 * handling and the one-time complaint.
 */
#include "faults.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>

#include "fault_counts.h"
#include "mtd_store.h"
#include "sys.h"

#define MAX_RULES SIM_FAULT_MAX_RULES
#define CONTROL_MAX 16384
#define MAX_TOKENS 7
#define PROGRAM_MAX 16 /* the kernel's process name, NUL included */

struct rule {
    int number; /* among the file's MTD rules: where its counts are kept */
    int device; /* -1: every MTD device, each with its own count */
    enum sim_fault_op op;
    uint32_t nth;   /* first failing call, from 1 */
    uint32_t count; /* calls that fail from there; 0: all of them */
    int error;
    char program[PROGRAM_MAX]; /* "": calls of every program */
};

/* A rule this library cannot read is reported once per process on stderr,
 * so a typo in a test's scenario does not pass for a run without faults. */
static void complain(int line) {
    /* Exchanged atomically, so concurrent threads print at most one complaint per process. */
    static int complained;
    if (__atomic_exchange_n(&complained, 1, __ATOMIC_RELAXED)) return;
    char msg[96];
    int n = snprintf(msg, sizeof(msg), "sim-devices: %s:%d: cannot read this fault rule\n", SIM_FAULTS, line);
    if (n > 0) sys_write(2, msg, (size_t)n);
}

static int parse_number(const char* token, uint32_t min, uint32_t* value) {
    /* strtoull would also take a sign or leading blanks; requiring a digit first rejects "-1"
       instead of wrapping it. */
    if (*token < '0' || *token > '9') return 0;
    char* end = NULL;
    unsigned long long v = strtoull(token, &end, 10);
    if (*end != '\0' || v < min || v > UINT32_MAX) return 0;
    *value = (uint32_t)v;
    return 1;
}

/* 1: an MTD device (or "*") or the BIOS device, 0: a device of another
 * stand-in, -1: unreadable. */
static int parse_device(const char* token, int* device) {
    if (strcmp(token, "*") == 0) {
        *device = -1;
        return 1;
    }
    /* "/dev/mtd1" and "mtd1" name the same device, as do "/dev/zelmbios" and "zelmbios". */
    if (strncmp(token, "/dev/", 5) == 0) token += 5;
    if (strcmp(token, "bios") == 0 || strcmp(token, "zelmbios") == 0) {
        *device = SIM_FAULT_BIOS_DEVICE;
        return 1;
    }
    if (strcmp(token, "sys405") == 0) {
        *device = SIM_FAULT_SYS405_DEVICE;
        return 1;
    }
    /* Any other name, such as a file path, belongs to another family: 0 leaves the line to it
       without a complaint. */
    if (strncmp(token, "mtd", 3) != 0) return 0;
    token += 3;
    char* end = NULL;
    if (*token < '0' || *token > '9') return -1;
    unsigned long n = strtoul(token, &end, 10);
    /* A trailing "ro" maps "mtd1ro" onto mtd1; "mtd1x" and numbers of SIM_MTD_MAX_PARTITIONS or
       more are unreadable. */
    if ((*end != '\0' && strcmp(end, "ro") != 0) || n >= SIM_MTD_MAX_PARTITIONS) return -1;
    *device = (int)n;
    return 1;
}

static int parse_op(const char* token, enum sim_fault_op* op) {
    for (size_t i = 0; i < sizeof(sim_fault_op_names) / sizeof(sim_fault_op_names[0]); ++i) {
        const struct sim_fault_op_name* e = &sim_fault_op_names[i];
        if (strcmp(token, e->name) == 0 || (e->request != NULL && strcmp(token, e->request) == 0)) {
            *op = e->op;
            return 1;
        }
    }
    return 0;
}

static int parse_errno(const char* token, int* error) {
    for (size_t i = 0; i < sizeof(sim_errno_names) / sizeof(sim_errno_names[0]); ++i) {
        if (strcmp(token, sim_errno_names[i].name) == 0) {
            *error = sim_errno_names[i].value;
            return 1;
        }
    }
    uint32_t v;
    /* Names are tried first; a bare number must lie between 1 and 4095. */
    if (!parse_number(token, 1, &v) || v > 4095) return 0;
    *error = (int)v;
    return 1;
}

static int parse_count(const char* token, uint32_t* count) {
    /* A missing fifth field (NULL) means "once". */
    if (token == NULL || strcmp(token, "once") == 0) {
        *count = 1;
        return 1;
    }
    if (strcmp(token, "persistent") == 0) {
        *count = 0;
        return 1;
    }
    return parse_number(token, 1, count);
}

/* Splits a line (modified in place) at blanks; returns the token count. */
static int tokenize(char* line, char* tokens[MAX_TOKENS + 1]) {
    int n = 0;
    for (char* save = NULL, *t = strtok_r(line, " \t\r", &save); t != NULL; t = strtok_r(NULL, " \t\r", &save)) {
        /* One token past MAX_TOKENS is kept, so a line longer than any rule still gives a count
           the callers reject. */
        if (n == MAX_TOKENS + 1) break;
        tokens[n++] = t;
    }
    return n;
}

/* The kernel keeps the first 15 bytes of a program's name. */
static int parse_program(const char* token, char program[PROGRAM_MAX]) {
    program[0] = '\0';
    if (token == NULL) return 1;
    /* snprintf cuts the name to 15 characters, so a longer name in the file still matches the name
       the kernel reports. */
    snprintf(program, PROGRAM_MAX, "%s", token);
    return 1;
}

/* 1: a rule for a device of this library, 0: not one (comment, another stand-in's), -1: unreadable. */
static int parse_rule(char* line, struct rule* rule) {
    /* A comment line is recognised before strtok_r cuts it up. */
    if (line[strspn(line, " \t\r")] == '#') return 0;
    char* t[MAX_TOKENS + 1];
    int n = tokenize(line, t);
    if (n == 0) return 0;
    int kind = parse_device(t[0], &rule->device);
    if (kind <= 0) return kind;
    if (n < 4 || n > 6 || !parse_op(t[1], &rule->op) || !parse_number(t[2], 1, &rule->nth) ||
        !parse_errno(t[3], &rule->error) || !parse_count(n >= 5 ? t[4] : NULL, &rule->count) ||
        !parse_program(n == 6 ? t[5] : NULL, rule->program)) {
        return -1;
    }
    return 1;
}

static int watches(const struct rule* rule, int index, enum sim_fault_op op, int is_ioctl, const char* program) {
    /* "*" (-1) matches MTD indices only, never the BIOS or sys405 slots; an "ioctl" rule matches
       any ioctl call besides its own operation. */
    return ((rule->device < 0 && index < SIM_MTD_MAX_PARTITIONS) || rule->device == index) &&
           (rule->op == op || (is_ioctl && rule->op == SIM_OP_IOCTL)) &&
           (rule->program[0] == '\0' || strcmp(rule->program, program) == 0);
}

int sim_counts_load(const char* path, const struct stat* control, void* counts, size_t size) {
    const long fd = sys_openat(AT_FDCWD, path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    sys_flock((int)fd, LOCK_EX);
    struct sim_counts_stamp stamp = {(uint64_t)control->st_dev, (uint64_t)control->st_ino, (uint64_t)control->st_size,
                                     control->st_mtim.tv_sec, control->st_mtim.tv_nsec};
    /* A short read or a stamp of another control file resets every count to zero, so replacing or
       rewriting the control file starts the counts again. */
    if (sys_pread_full((int)fd, counts, size, 0) != (long)size || memcmp(counts, &stamp, sizeof(stamp)) != 0) {
        memset(counts, 0, size);
        memcpy(counts, &stamp, sizeof(stamp));
    }
    /* The descriptor stays locked until sim_counts_store, so concurrent processes never lose an
       increment. */
    return (int)fd;
}

void sim_counts_store(int fd, const void* counts, size_t size) {
    sys_pwrite_full(fd, counts, size, 0);
    sys_flock(fd, LOCK_UN);
    sys_close(fd);
}

/* Counts the call for every rule that watches it, under the counts file's
 * lock, and picks the first rule that fails it. */
static int count_and_match(const struct stat* control, const struct rule* rules, int n, int index) {
    struct sim_fault_counts c;
    const int fd = sim_counts_load(SIM_FAULT_COUNTS, control, &c, sizeof(c));
    if (fd < 0) return 0;
    int error = 0;
    for (int i = 0; i < n; ++i) {
        /* Every watching rule counts the call, even after an earlier rule has already chosen the
           errno. */
        const uint32_t calls = ++c.calls[rules[i].number][index];
        /* The window is [nth, nth + count): with nth 3 and count 2, calls 3 and 4 fail (3 - 3 = 0
           and 4 - 3 = 1, both below 2), while call 5 gives 2 and passes. Count 0 fails every call
           from nth on. */
        if (error == 0 && calls >= rules[i].nth && (rules[i].count == 0 || calls - rules[i].nth < rules[i].count)) {
            error = rules[i].error;
        }
    }
    sim_counts_store(fd, &c, sizeof(c));
    return error;
}

int sim_fault_check(int index, enum sim_fault_op op, int is_ioctl) {
    if (index < 0 || index >= SIM_FAULT_DEVICES) return 0;
    struct stat control;
    /* Without a control file nothing is counted and no call fails. */
    if (sys_fstatat(AT_FDCWD, SIM_FAULTS, &control, 0) < 0) return 0;
    char text[CONTROL_MAX];
    long len = sys_read_small_file(SIM_FAULTS, text, sizeof(text));
    if (len < 0) {
        if (len == -EFBIG) complain(0);
        return 0;
    }
    char program[PROGRAM_MAX] = "";
    /* The process name is matched against a rule's PROGRAM; if the call fails it stays "", which
       only rules without a program match. */
    syscall(SYS_prctl, PR_GET_NAME, program, 0, 0, 0);
    struct rule rules[MAX_RULES];
    int n = 0;
    int mtd_rules = 0;
    int number = 0;
    char* cursor = text;
    for (char* line; (line = sim_fault_next_line(&cursor)) != NULL;) {
        ++number;
        struct rule rule;
        int kind = parse_rule(line, &rule);
        /* Rules past MAX_RULES are reported, since they have no slot in the counts file. */
        if (kind < 0 || (kind > 0 && mtd_rules == MAX_RULES)) complain(number);
        if (kind > 0 && mtd_rules < MAX_RULES) {
            /* Numbered among all MTD rules, watching or not, so the slot matches the place
               WatchedCalls uses. */
            rule.number = mtd_rules++;
            if (watches(&rule, index, op, is_ioctl, program)) rules[n++] = rule;
        }
    }
    /* When no rule watches the call, the counts file is left untouched. */
    return n == 0 ? 0 : count_and_match(&control, rules, n, index);
}

char* sim_fault_next_line(char** cursor) {
    char* line = *cursor;
    /* The text must end with a NUL: lines are handed out until it is reached. */
    if (*line == '\0') return NULL;
    char* end = strchr(line, '\n');
    if (end != NULL) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = line + strlen(line);
    }
    return line;
}

int sim_fault_parse_line(char* line, struct sim_fault_fields* out) {
    if (line[strspn(line, " \t\r")] == '#') return 0;
    char* t[MAX_TOKENS + 1];
    int n = tokenize(line, t);
    if (n == 0) return 0;
    /* The device token is not interpreted; the caller decides which family it belongs to. */
    out->device = t[0];
    if (n < 4 || n > 6 || !parse_op(t[1], &out->op) || !parse_number(t[2], 1, &out->nth) ||
        !parse_errno(t[3], &out->error) || !parse_count(n >= 5 ? t[4] : NULL, &out->count) ||
        !parse_program(n == 6 ? t[5] : NULL, out->program)) {
        return -1;
    }
    return 1;
}

void sim_fault_complain(int line) {
    complain(line);
}
