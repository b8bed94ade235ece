/* The simulated MTD driver: a NOR chip without erase regions, bad blocks or
 * OTP areas, split into partitions that are windows into one chip file.
 *
 * What it does, as the kernel's driver does it:
 * - reads and writes stop at the partition's end (a write at the end: ENOSPC);
 * - a write only clears bits: the chip keeps old AND new (NOR programming);
 * - MEMERASE fills whole erase blocks with 0xFF; a range beyond the partition
 *   or not aligned to the erase size is EINVAL, a zero length does nothing;
 * - MEMLOCK/MEMUNLOCK lock whole erase blocks (alignment and range as for
 *   erasing); a write or erase touching a locked block is refused whole with
 *   EROFS and changes nothing (lock state lives on the chip, not in the open);
 * - requests that change the flash need a descriptor open for writing (EPERM);
 * - unknown requests are ENOTTY.
 * And the two extensions of the appliance's driver:
 * - MEMMODIFYPARTSIZE {offset, size} moves this node's window on the chip;
 *   no byte moves, windows may overlap (a partition grows before its
 *   neighbour shrinks), the window must be erase-aligned and inside the chip
 *   (EINVAL);
 * - MEMMODIFYFISENTRY rewrites offset, size and data length of the directory
 *   record of that name in the partition of the node it is sent to (the
 *   driver erases and reprograms the block, so these bytes are replaced, not
 *   ANDed); ENOENT when no record before the end record has the name, EROFS
 *   when its erase block is locked.
 * The eight-partition chip (mtd_store.h) has a driver of its own instead:
 * - it manages its units itself, so a write replaces the bytes (no erase
 *   step needed); the two extensions above are ENOTTY;
 * - on mtd0 only (ENOTTY elsewhere, and on the NOR chip):
 *   MEMGETPARTITIONS fills eight {size, data length} pairs, the data length
 *   counting the bytes up to the last one that is not 0xFF;
 *   MEMFORMATUNITS N (the value itself) fills the whole chip with 0xFF, clears
 *   the locks and leaves all eight partitions empty, EINVAL for 0 or more
 *   units than the chip has; MEMSETPARTITIONS lays out eight unit counts
 *   back to back, EINVAL when they exceed the formatted units. */
#include "mtd.h"

#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <string.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "faults.h"
#include "sys.h"

#define CHUNK 4096u

struct part_window {
    uint32_t offset;
    uint32_t size;
};

struct fis_update {
    char name[SIM_FIS_NAME_SIZE];
    uint32_t offset;
    uint32_t size;
    uint32_t data_length;
};

_Static_assert(_IOW('M', 0x16, struct part_window) == SIM_MEMMODIFYPARTSIZE, "MEMMODIFYPARTSIZE number");
_Static_assert(_IOW('M', 0x17, struct fis_update) == SIM_MEMMODIFYFISENTRY, "MEMMODIFYFISENTRY number");
_Static_assert(_IOR('M', 0x1A, uint32_t) == SIM_MEMGETPARTITIONS, "MEMGETPARTITIONS number");
_Static_assert(_IOW('M', 0x18, uint32_t) == SIM_MEMFORMATUNITS, "MEMFORMATUNITS number");
_Static_assert(_IOW('M', 0x19, uint32_t) == SIM_MEMSETPARTITIONS, "MEMSETPARTITIONS number");

/* What one request works on, loaded fresh for every call: another process
 * may have moved the partition since this descriptor was opened. */
struct ctx {
    const struct sim_mtd_file* file;
    struct sim_mtd_layout layout;
    struct sim_mtd_partition part;
};

int sim_mtd_load_layout(struct sim_mtd_layout* layout) {
    char text[SIM_MTD_LAYOUT_MAX];
    if (sys_read_small_file(SIM_MTD_LAYOUT, text, sizeof(text)) < 0) return -ENODEV;
    return sim_mtd_parse_layout(text, layout) == 0 ? 0 : -ENODEV;
}

static int load_ctx(const struct sim_mtd_file* file, struct ctx* ctx) {
    ctx->file = file;
    int r = sim_mtd_load_layout(&ctx->layout);
    if (r < 0) return r;
    if (file->index >= ctx->layout.count) return -ENODEV;
    ctx->part = ctx->layout.parts[file->index];
    return 0;
}

static int store_layout(const struct sim_mtd_layout* layout) {
    char text[SIM_MTD_LAYOUT_MAX];
    size_t len = sim_mtd_format_layout(layout, text, sizeof(text));
    if (len == 0) return -EIO;
    char temp[sizeof(SIM_MTD_LAYOUT) + 16];
    snprintf(temp, sizeof(temp), "%s.%d", SIM_MTD_LAYOUT, (int)getpid());
    long fd = sys_openat(AT_FDCWD, temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return (int)fd;
    long r = sys_pwrite_full((int)fd, text, len, 0);
    sys_close((int)fd);
    if (r >= 0) r = sys_rename(temp, SIM_MTD_LAYOUT);
    if (r < 0) sys_unlink(temp);
    return r < 0 ? (int)r : 0;
}

long sim_mtd_open(int minor, int flags) {
    struct sim_mtd_layout layout;
    int r = sim_mtd_load_layout(&layout);
    if (r < 0) return r;
    const int index = minor / 2;
    const int accmode = flags & O_ACCMODE;
    if (index >= layout.count) return -ENODEV;
    if ((minor & 1) != 0 && accmode != O_RDONLY) return -EACCES;
    int fault = sim_fault_check(index, SIM_OP_OPEN, 0);
    if (fault != 0) return -fault;
    char node[sizeof(SIM_MTD_NODE_PREFIX) + 12];
    snprintf(node, sizeof(node), "%s%d", SIM_MTD_NODE_PREFIX, index);
    long fd = sys_openat(AT_FDCWD, node, accmode | (flags & (O_CLOEXEC | O_NONBLOCK)), 0);
    return fd == -ENOENT ? -ENODEV : fd;
}

/* ---- lock state: one byte per erase block of the chip ---- */

/* 1 when some block of [at, at + len) is locked, 0 when none is, or -errno. */
static long range_locked(const struct sim_mtd_layout* layout, uint64_t at, uint64_t len) {
    if (len == 0) return 0;
    long fd = sys_open(SIM_MTD_LOCKS, O_RDONLY);
    if (fd == -ENOENT) return 0;
    if (fd < 0) return fd;
    const uint64_t first = at / layout->erase_size;
    const uint64_t last = (at + len - 1) / layout->erase_size;
    unsigned char flags[512];
    long locked = 0;
    for (uint64_t block = first; block <= last && locked == 0;) {
        size_t n = last - block + 1 < sizeof(flags) ? (size_t)(last - block + 1) : sizeof(flags);
        long got = sys_pread_full((int)fd, flags, n, (int64_t)block);
        if (got <= 0) {
            locked = got; /* a short file: the blocks beyond it were never locked */
            break;
        }
        locked = memchr(flags, 1, (size_t)got) != NULL;
        block += (uint64_t)got;
    }
    sys_close((int)fd);
    return locked;
}

static long set_locked(const struct sim_mtd_layout* layout, uint64_t at, uint64_t len, unsigned char value) {
    long fd = sys_openat(AT_FDCWD, SIM_MTD_LOCKS, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fd;
    unsigned char flags[512];
    memset(flags, value, sizeof(flags));
    long r = 0;
    for (uint64_t block = at / layout->erase_size, end = (at + len) / layout->erase_size; block < end && r >= 0;) {
        size_t n = end - block < sizeof(flags) ? (size_t)(end - block) : sizeof(flags);
        r = sys_pwrite_full((int)fd, flags, n, (int64_t)block);
        block += n;
    }
    sys_close((int)fd);
    return r < 0 ? r : 0;
}

/* ---- data ---- */

static long position(const struct sim_mtd_file* file, const int64_t* at) {
    if (at == NULL) return sys_lseek(file->fd, 0, SEEK_CUR);
    return *at < 0 ? -EINVAL : (long)*at;
}

static int can_read(const struct sim_mtd_file* file) {
    return file->accmode == O_RDONLY || file->accmode == O_RDWR;
}

static int can_write(const struct sim_mtd_file* file) {
    return file->accmode == O_WRONLY || file->accmode == O_RDWR;
}

/* What reads and writes share: the fault rule, the partition as it is now
 * and the position the transfer starts at (or -errno). */
static long start_transfer(const struct sim_mtd_file* file, enum sim_fault_op op, const int64_t* at, struct ctx* ctx) {
    int fault = sim_fault_check(file->index, op, 0);
    if (fault != 0) return -fault;
    int r = load_ctx(file, ctx);
    if (r < 0) return r;
    return position(file, at);
}

/* Bytes of a transfer of n at pos that lie inside the partition. */
static size_t inside(const struct ctx* ctx, long pos, size_t n) {
    const uint64_t left = (uint64_t)pos < ctx->part.size ? ctx->part.size - (uint64_t)pos : 0;
    return (uint64_t)n < left ? n : (size_t)left;
}

long sim_mtd_read(const struct sim_mtd_file* file, void* buf, size_t n, const int64_t* at) {
    if (!can_read(file)) return -EBADF;
    struct ctx ctx;
    long pos = start_transfer(file, SIM_OP_READ, at, &ctx);
    if (pos < 0) return pos;
    size_t count = inside(&ctx, pos, n);
    if (count == 0) return 0;
    long chip = sys_open(SIM_MTD_CHIP, O_RDONLY);
    if (chip < 0) return -EIO;
    long got = sys_pread_full((int)chip, buf, count, (int64_t)ctx.part.offset + pos);
    sys_close((int)chip);
    if (got > 0 && at == NULL) sys_lseek(file->fd, pos + got, SEEK_SET);
    return got;
}

/* NOR programming: a bit once cleared stays cleared until the block is erased. */
static long program(int chip, uint64_t at, const unsigned char* data, size_t n) {
    unsigned char cells[CHUNK];
    for (size_t done = 0; done < n;) {
        size_t len = n - done < CHUNK ? n - done : CHUNK;
        long r = sys_pread_full(chip, cells, len, (int64_t)(at + done));
        if (r != (long)len) return r < 0 ? r : -EIO;
        for (size_t i = 0; i < len; ++i) cells[i] &= data[done + i];
        r = sys_pwrite_full(chip, cells, len, (int64_t)(at + done));
        if (r < 0) return r;
        done += len;
    }
    return (long)n;
}

long sim_mtd_write(const struct sim_mtd_file* file, const void* buf, size_t n, const int64_t* at) {
    if (!can_write(file)) return -EBADF;
    struct ctx ctx;
    long pos = start_transfer(file, SIM_OP_WRITE, at, &ctx);
    if (pos < 0) return pos;
    if ((uint64_t)pos >= ctx.part.size) return -ENOSPC;
    size_t count = inside(&ctx, pos, n);
    if (count == 0) return 0;
    if (buf == NULL) return -EFAULT;
    const uint64_t chip_at = (uint64_t)ctx.part.offset + (uint64_t)pos;
    long locked = range_locked(&ctx.layout, chip_at, count);
    if (locked != 0) return locked > 0 ? -EROFS : -EIO;
    long chip = sys_open(SIM_MTD_CHIP, O_RDWR);
    if (chip < 0) return -EIO;
    long done = ctx.layout.unit_chip ? sys_pwrite_full((int)chip, buf, count, (int64_t)chip_at)
                                     : program((int)chip, chip_at, buf, count);
    sys_close((int)chip);
    if (done > 0 && at == NULL) sys_lseek(file->fd, pos + done, SEEK_SET);
    return done;
}

long sim_mtd_seek(const struct sim_mtd_file* file, int64_t offset, int whence) {
    struct ctx ctx;
    int r = load_ctx(file, &ctx);
    if (r < 0) return r;
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = sys_lseek(file->fd, 0, SEEK_CUR); break;
        case SEEK_END: base = ctx.part.size; break;
        default: return -EINVAL;
    }
    if (base < 0) return base;
    if (offset < -base || offset > (int64_t)ctx.part.size - base) return -EINVAL;
    return sys_lseek(file->fd, base + offset, SEEK_SET);
}

/* ---- requests ---- */

static long erase(struct ctx* ctx, uint64_t start, uint64_t len) {
    const struct sim_mtd_layout* layout = &ctx->layout;
    if (start >= ctx->part.size || len > ctx->part.size - start) return -EINVAL;
    if (len == 0) return 0;
    if (start % layout->erase_size != 0 || len % layout->erase_size != 0) return -EINVAL;
    const uint64_t chip_at = ctx->part.offset + start;
    long locked = range_locked(layout, chip_at, len);
    if (locked != 0) return locked > 0 ? -EROFS : -EIO;
    long chip = sys_open(SIM_MTD_CHIP, O_WRONLY);
    if (chip < 0) return -EIO;
    unsigned char erased[CHUNK];
    memset(erased, 0xFF, sizeof(erased));
    long r = 0;
    for (uint64_t done = 0; done < len && r >= 0;) {
        size_t n = len - done < CHUNK ? (size_t)(len - done) : CHUNK;
        r = sys_pwrite_full((int)chip, erased, n, (int64_t)(chip_at + done));
        done += n;
    }
    sys_close((int)chip);
    return r < 0 ? -EIO : 0;
}

static long lock(struct ctx* ctx, uint64_t start, uint64_t len, unsigned char value) {
    const struct sim_mtd_layout* layout = &ctx->layout;
    if (start >= ctx->part.size || len > ctx->part.size - start) return -EINVAL;
    if (len == 0) return 0;
    if (start % layout->erase_size != 0 || len % layout->erase_size != 0) return -EINVAL;
    return set_locked(layout, ctx->part.offset + start, len, value);
}

static long req_get_info(struct ctx* ctx, void* arg) {
    struct mtd_info_user info;
    memset(&info, 0, sizeof(info));
    info.type = MTD_NORFLASH;
    info.flags = MTD_CAP_NORFLASH;
    info.size = ctx->part.size;
    info.erasesize = ctx->layout.erase_size;
    info.writesize = ctx->layout.write_size;
    memcpy(arg, &info, sizeof(info));
    return 0;
}

static long req_erase(struct ctx* ctx, void* arg) {
    struct erase_info_user e;
    memcpy(&e, arg, sizeof(e));
    return erase(ctx, e.start, e.length);
}

static long req_erase64(struct ctx* ctx, void* arg) {
    struct erase_info_user64 e;
    memcpy(&e, arg, sizeof(e));
    return erase(ctx, e.start, e.length);
}

static long req_lock(struct ctx* ctx, void* arg) {
    struct erase_info_user e;
    memcpy(&e, arg, sizeof(e));
    return lock(ctx, e.start, e.length, 1);
}

static long req_unlock(struct ctx* ctx, void* arg) {
    struct erase_info_user e;
    memcpy(&e, arg, sizeof(e));
    return lock(ctx, e.start, e.length, 0);
}

static long req_is_locked(struct ctx* ctx, void* arg) {
    struct erase_info_user e;
    memcpy(&e, arg, sizeof(e));
    if (e.start >= ctx->part.size || e.length > ctx->part.size - e.start) return -EINVAL;
    long locked = range_locked(&ctx->layout, (uint64_t)ctx->part.offset + e.start, e.length);
    return locked < 0 ? -EIO : locked;
}

static long req_region_count(struct ctx* ctx, void* arg) {
    (void)ctx;
    const int none = 0;
    memcpy(arg, &none, sizeof(none));
    return 0;
}

static long req_region_info(struct ctx* ctx, void* arg) {
    (void)ctx;
    (void)arg;
    return -EINVAL; /* no erase regions: every index is out of range */
}

static long req_get_bad_block(struct ctx* ctx, void* arg) {
    int64_t offset;
    memcpy(&offset, arg, sizeof(offset));
    return offset < 0 || (uint64_t)offset >= ctx->part.size ? -EINVAL : 0;
}

static long req_set_bad_block(struct ctx* ctx, void* arg) {
    (void)ctx;
    (void)arg;
    return -EOPNOTSUPP; /* NOR has no bad blocks to mark */
}

static long req_ecc_stats(struct ctx* ctx, void* arg) {
    (void)ctx;
    struct mtd_ecc_stats stats;
    memset(&stats, 0, sizeof(stats));
    memcpy(arg, &stats, sizeof(stats));
    return 0;
}

static long req_no_oob_layout(struct ctx* ctx, void* arg) {
    (void)ctx;
    (void)arg;
    return -EOPNOTSUPP; /* NOR has no out-of-band area */
}

static long req_modify_part_size(struct ctx* ctx, void* arg) {
    struct part_window w;
    memcpy(&w, arg, sizeof(w));
    if (!sim_mtd_window_valid(&ctx->layout, w.offset, w.size)) return -EINVAL;
    ctx->layout.parts[ctx->file->index].offset = w.offset;
    ctx->layout.parts[ctx->file->index].size = w.size;
    return store_layout(&ctx->layout);
}

static void put_le32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static long req_modify_fis_entry(struct ctx* ctx, void* arg) {
    struct fis_update u;
    memcpy(&u, arg, sizeof(u));
    long chip = sys_open(SIM_MTD_CHIP, O_RDWR);
    if (chip < 0) return -EIO;
    unsigned char record[SIM_FIS_RECORD_SIZE];
    long r = -ENOENT;
    for (uint64_t at = 0; at + SIM_FIS_RECORD_SIZE <= ctx->part.size; at += SIM_FIS_RECORD_SIZE) {
        const uint64_t chip_at = ctx->part.offset + at;
        if (sys_pread_full((int)chip, record, sizeof(record), (int64_t)chip_at) != (long)sizeof(record)) {
            r = -EIO;
            break;
        }
        if (record[0] == 0xFF) break;
        if (strncmp((const char*)record, u.name, SIM_FIS_NAME_SIZE) != 0) continue;
        long locked = range_locked(&ctx->layout, chip_at, sizeof(record));
        if (locked != 0) {
            r = locked > 0 ? -EROFS : -EIO;
            break;
        }
        put_le32(record + SIM_FIS_OFFSET_AT, u.offset);
        put_le32(record + SIM_FIS_SIZE_AT, u.size);
        put_le32(record + SIM_FIS_DATALEN_AT, u.data_length);
        r = sys_pwrite_full((int)chip, record, sizeof(record), (int64_t)chip_at) < 0 ? -EIO : 0;
        break;
    }
    sys_close((int)chip);
    return r;
}

/* ---- the eight-partition chip's layout requests ---- */

/* Bytes of the window up to its last byte that is not 0xFF, or -errno. */
static long data_length(int chip, const struct sim_mtd_partition* part) {
    unsigned char bytes[CHUNK];
    for (uint32_t end = part->size; end > 0;) {
        const uint32_t len = end < CHUNK ? end : CHUNK;
        const uint32_t start = end - len;
        if (sys_pread_full(chip, bytes, len, (int64_t)part->offset + start) != (long)len) return -EIO;
        for (uint32_t i = len; i > 0; --i) {
            if (bytes[i - 1] != 0xFF) return (long)(start + i);
        }
        end = start;
    }
    return 0;
}

static long req_get_partitions(struct ctx* ctx, void* arg) {
    uint32_t pairs[2 * SIM_UNIT_PARTITIONS];
    long chip = sys_open(SIM_MTD_CHIP, O_RDONLY);
    if (chip < 0) return -EIO;
    long r = 0;
    for (int i = 0; i < SIM_UNIT_PARTITIONS && r >= 0; ++i) {
        r = data_length((int)chip, &ctx->layout.parts[i]);
        pairs[2 * i] = ctx->layout.parts[i].size;
        pairs[2 * i + 1] = (uint32_t)r;
    }
    sys_close((int)chip);
    if (r < 0) return r;
    memcpy(arg, pairs, sizeof(pairs));
    return 0;
}

static long req_format_units(struct ctx* ctx, void* arg) {
    struct sim_mtd_layout* layout = &ctx->layout;
    const uintptr_t units = (uintptr_t)arg;
    if (units == 0 || units > layout->chip_size / layout->erase_size) return -EINVAL;
    long chip = sys_open(SIM_MTD_CHIP, O_WRONLY);
    if (chip < 0) return -EIO;
    unsigned char erased[CHUNK];
    memset(erased, 0xFF, sizeof(erased));
    long r = 0;
    for (uint64_t done = 0; done < layout->chip_size && r >= 0; done += CHUNK) {
        const size_t n = layout->chip_size - done < CHUNK ? (size_t)(layout->chip_size - done) : CHUNK;
        r = sys_pwrite_full((int)chip, erased, n, (int64_t)done);
    }
    sys_close((int)chip);
    if (r < 0 || set_locked(layout, 0, layout->chip_size, 0) < 0) return -EIO;
    layout->formatted_units = (uint32_t)units;
    for (int i = 0; i < layout->count; ++i) layout->parts[i].offset = layout->parts[i].size = 0;
    return store_layout(layout);
}

static long req_set_partitions(struct ctx* ctx, void* arg) {
    uint32_t units[SIM_UNIT_PARTITIONS];
    memcpy(units, arg, sizeof(units));
    uint64_t total = 0;
    for (int i = 0; i < SIM_UNIT_PARTITIONS; ++i) total += units[i];
    if (total > ctx->layout.formatted_units) return -EINVAL;
    uint32_t next = 0;
    for (int i = 0; i < SIM_UNIT_PARTITIONS; ++i) {
        ctx->layout.parts[i].offset = next;
        ctx->layout.parts[i].size = units[i] * ctx->layout.erase_size;
        next += ctx->layout.parts[i].size;
    }
    return store_layout(&ctx->layout);
}

/* Which chip a request belongs to. */
enum chip_kind {
    ANY_CHIP,
    NOR_CHIP,      /* the six-partition NOR chip's extensions */
    UNIT_CHIP_MTD0 /* the eight-partition chip's layout requests, on mtd0 */
};

struct request {
    unsigned long number;
    enum sim_fault_op op; /* SIM_OP_IOCTL: counted only as "any ioctl" */
    int changes_flash;    /* needs a descriptor open for writing */
    size_t arg_size;      /* 0: the argument is a value, not a pointer */
    long (*handle)(struct ctx* ctx, void* arg);
    enum chip_kind chip;
};

static const struct request requests[] = {
    {MEMGETINFO, SIM_OP_GETINFO, 0, sizeof(struct mtd_info_user), req_get_info, ANY_CHIP},
    {MEMERASE, SIM_OP_ERASE, 1, sizeof(struct erase_info_user), req_erase, ANY_CHIP},
    {MEMERASE64, SIM_OP_ERASE, 1, sizeof(struct erase_info_user64), req_erase64, ANY_CHIP},
    {MEMLOCK, SIM_OP_LOCK, 1, sizeof(struct erase_info_user), req_lock, ANY_CHIP},
    {MEMUNLOCK, SIM_OP_UNLOCK, 1, sizeof(struct erase_info_user), req_unlock, ANY_CHIP},
    {MEMISLOCKED, SIM_OP_IOCTL, 0, sizeof(struct erase_info_user), req_is_locked, ANY_CHIP},
    {MEMGETREGIONCOUNT, SIM_OP_IOCTL, 0, sizeof(int), req_region_count, ANY_CHIP},
    {MEMGETREGIONINFO, SIM_OP_IOCTL, 0, sizeof(struct region_info_user), req_region_info, ANY_CHIP},
    {MEMGETBADBLOCK, SIM_OP_IOCTL, 0, sizeof(int64_t), req_get_bad_block, ANY_CHIP},
    {MEMSETBADBLOCK, SIM_OP_IOCTL, 1, sizeof(int64_t), req_set_bad_block, ANY_CHIP},
    {ECCGETSTATS, SIM_OP_IOCTL, 0, sizeof(struct mtd_ecc_stats), req_ecc_stats, ANY_CHIP},
    {ECCGETLAYOUT, SIM_OP_IOCTL, 0, sizeof(struct nand_ecclayout_user), req_no_oob_layout, ANY_CHIP},
    {SIM_MEMMODIFYPARTSIZE, SIM_OP_PARTSIZE, 1, sizeof(struct part_window), req_modify_part_size, NOR_CHIP},
    {SIM_MEMMODIFYFISENTRY, SIM_OP_FISENTRY, 1, sizeof(struct fis_update), req_modify_fis_entry, NOR_CHIP},
    {SIM_MEMGETPARTITIONS, SIM_OP_GETPARTS, 0, 2 * SIM_UNIT_PARTITIONS * sizeof(uint32_t), req_get_partitions,
     UNIT_CHIP_MTD0},
    {SIM_MEMFORMATUNITS, SIM_OP_FORMAT, 1, 0, req_format_units, UNIT_CHIP_MTD0},
    {SIM_MEMSETPARTITIONS, SIM_OP_SETPARTS, 1, SIM_UNIT_PARTITIONS * sizeof(uint32_t), req_set_partitions,
     UNIT_CHIP_MTD0},
};

/* 1 when the chip as it is now answers the request on this node. */
static int chip_answers(const struct sim_mtd_file* file, const struct request* request) {
    if (request->chip == ANY_CHIP) return 1;
    struct sim_mtd_layout layout;
    if (sim_mtd_load_layout(&layout) < 0) return 1; /* the request fails on the missing chip */
    if (request->chip == NOR_CHIP) return !layout.unit_chip;
    return layout.unit_chip && file->index == 0;
}

long sim_mtd_ioctl(const struct sim_mtd_file* file, unsigned long number, void* arg) {
    const struct request* request = NULL;
    for (size_t i = 0; i < sizeof(requests) / sizeof(requests[0]); ++i) {
        if (requests[i].number == number && chip_answers(file, &requests[i])) request = &requests[i];
    }
    if (request != NULL && request->changes_flash && !can_write(file)) return -EPERM;
    int fault = sim_fault_check(file->index, request != NULL ? request->op : SIM_OP_IOCTL, 1);
    if (fault != 0) return -fault;
    if (request == NULL) return -ENOTTY;
    if (arg == NULL && request->arg_size != 0) return -EFAULT;
    struct ctx ctx;
    int r = load_ctx(file, &ctx);
    if (r < 0) return r;
    return request->handle(&ctx, arg);
}

void sim_mtd_present_stat(const struct sim_mtd_file* file, struct stat* st) {
    st->st_mode = S_IFCHR | 0600;
    st->st_rdev = makedev(SIM_MTD_MAJOR, (unsigned)file->minor);
    st->st_nlink = 1;
    st->st_size = 0;
    st->st_blocks = 0;
    st->st_blksize = 4096;
}

long sim_mtd_proc_text(char* buf, size_t capacity) {
    struct sim_mtd_layout layout;
    int r = sim_mtd_load_layout(&layout);
    if (r < 0) return r;
    int used = snprintf(buf, capacity, "dev:    size   erasesize  name\n");
    for (int i = 0; i < layout.count && used >= 0 && (size_t)used < capacity; ++i) {
        int n = snprintf(buf + used, capacity - (size_t)used, "mtd%d: %8.8x %8.8x \"%s\"\n", i, layout.parts[i].size,
                         layout.erase_size, layout.parts[i].name);
        if (n < 0) return -EIO;
        used += n;
    }
    if (used < 0 || (size_t)used >= capacity) return -EIO;
    return used;
}
