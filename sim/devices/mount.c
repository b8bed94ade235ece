/* The vfat stand-in. When the kernel answers a "vfat" mount with ENODEV (it
 * has no vfat driver) and the source is a block device whose first sector is
 * a FAT boot sector, a small tmpfs is mounted at the target under the
 * device's name instead: the mount table then names the device as the
 * appliance's would. The contents are not served (nothing reads them).
 * Otherwise the error a kernel with vfat gives: ENOENT for a missing source,
 * ENOTBLK for one that is no block device, EBUSY for a device held open
 * exclusively or already mounted at the top of the target by this stand-in,
 * EINVAL for a device without FAT. */
#include "mount.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "sys.h"

#define SECTOR 512
#define LINE_MAX_BYTES 4096

static unsigned le16(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

static int power_of_two(unsigned v) {
    return v != 0 && (v & (v - 1)) == 0;
}

/* The fields every FAT12/16/32 boot sector carries. */
static int is_fat_boot_sector(const unsigned char* s) {
    const unsigned bytes_per_sector = le16(s + 11);
    return s[510] == 0x55 && s[511] == 0xAA && ((s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9) &&
           bytes_per_sector >= 512 && bytes_per_sector <= 4096 && power_of_two(bytes_per_sector) &&
           power_of_two(s[13]) && le16(s + 14) != 0 && s[16] != 0;
}

/* 0 when `source` is a FAT block device that is not held exclusively,
 * else -errno. */
static long check_fat_device(const char* source) {
    long fd = sys_open(source, O_RDONLY | O_EXCL);
    if (fd < 0) return fd;
    struct stat st;
    unsigned char sector[SECTOR];
    long r = sys_fstat((int)fd, &st);
    if (r == 0 && !S_ISBLK(st.st_mode)) r = -ENOTBLK;
    if (r == 0) r = sys_pread_full((int)fd, sector, sizeof(sector), 0);
    sys_close((int)fd);
    if (r < 0) return r;
    return r == SECTOR && is_fat_boot_sector(sector) ? 0 : -EINVAL;
}

/* 1 when the escaped mount-table field [field, end) reads as `plain`. */
static int field_equals(const char* field, const char* end, const char* plain) {
    while (field < end) {
        char c = *field++;
        if (c == '\\' && end - field >= 3) {
            c = (char)((field[0] - '0') * 64 + (field[1] - '0') * 8 + (field[2] - '0'));
            field += 3;
        }
        if (*plain++ != c) return 0;
    }
    return *plain == '\0';
}

/* Points fields[i] at the start of each blank-separated field of the line. */
static int split_fields(char* line, char** fields, int max) {
    int n = 0;
    for (char* p = line; *p != '\0' && n < max;) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        fields[n++] = p;
        while (*p != ' ' && *p != '\0') ++p;
    }
    return n;
}

static const char* field_end(const char* field) {
    const char* end = strchr(field, ' ');
    return end != NULL ? end : field + strlen(field);
}

/* For one mountinfo line: -1 when it is not a mount at `target`, else 1
 * when its source is `source`, 0 when not. */
static int line_mount_from(char* line, const char* target, const char* source) {
    char* fields[64];
    const int n = split_fields(line, fields, 64);
    if (n < 7 || !field_equals(fields[4], field_end(fields[4]), target)) return -1;
    for (int i = 6; i + 2 < n; ++i) {
        if (fields[i][0] == '-' && fields[i][1] == ' ') return field_equals(fields[i + 2], field_end(fields[i + 2]), source);
    }
    return 0;
}

/* 1 when the topmost mount at `target` (the last one listed) came from
 * `source`. */
static int top_mount_from(const char* target, const char* source) {
    long fd = sys_open("/proc/self/mountinfo", O_RDONLY);
    if (fd < 0) return 0;
    char line[LINE_MAX_BYTES];
    size_t used = 0;
    int skipping = 0;
    int top = 0;
    for (;;) {
        long n = sys_read((int)fd, line + used, sizeof(line) - 1 - used);
        if (n == -EINTR) continue;
        if (n <= 0) break;
        used += (size_t)n;
        line[used] = '\0';
        char* start = line;
        for (char* nl; (nl = strchr(start, '\n')) != NULL; start = nl + 1) {
            *nl = '\0';
            if (!skipping) {
                int from = line_mount_from(start, target, source);
                if (from >= 0) top = from;
            }
            skipping = 0;
        }
        used = (size_t)(line + used - start);
        memmove(line, start, used);
        if (used == sizeof(line) - 1) { /* a line longer than the buffer names no boot partition */
            used = 0;
            skipping = 1;
        }
    }
    sys_close((int)fd);
    return top;
}

int sim_mount_without_driver(const char* source, const char* target, const char* type, unsigned long flags,
                             sim_mount_fn real) {
    char where[PATH_MAX];
    if (type == NULL || strcmp(type, "vfat") != 0 || source == NULL || target == NULL ||
        realpath(target, where) == NULL) {
        errno = ENODEV;
        return -1;
    }
    long r = check_fat_device(source);
    if (r == 0 && top_mount_from(where, source)) r = -EBUSY;
    if (r < 0) {
        errno = (int)-r;
        return -1;
    }
    return real(source, target, "tmpfs", flags, "size=64k,mode=0755");
}
