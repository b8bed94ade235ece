/* The calls each fault rule has watched, kept in SIM_FAULT_COUNTS for
 * every process of the sandbox: the preload library counts into it, tests
 * read it back (control.h) to learn how many calls of an operation a run
 * makes before they fail each one in turn. */
#ifndef SIM_DEVICES_FAULT_COUNTS_H
#define SIM_DEVICES_FAULT_COUNTS_H

#include <stdint.h>

#include "mtd_store.h"

/* Every counts file begins with the identity of the control file its counts
 * belong to (these fields, in this order). */
struct sim_counts_stamp {
    uint64_t dev, ino, size;
    int64_t mtime_sec, mtime_nsec;
};

#define SIM_FAULT_COUNTS "/run/sim/fault-counts"
#define SIM_FAULT_MAX_RULES 64
/* Devices counted apart: the MTD devices 0 to SIM_MTD_MAX_PARTITIONS - 1,
 * then the BIOS device, then system call 405. */
#define SIM_FAULT_BIOS_DEVICE SIM_MTD_MAX_PARTITIONS
#define SIM_FAULT_SYS405_DEVICE (SIM_MTD_MAX_PARTITIONS + 1)
#define SIM_FAULT_DEVICES (SIM_MTD_MAX_PARTITIONS + 2)

/* Per rule (its place among the control file's MTD rules) and device, the
 * calls the rule watched since the control file with this identity appeared. */
struct sim_fault_counts {
    uint64_t dev, ino, size;
    int64_t mtime_sec, mtime_nsec;
    uint32_t calls[SIM_FAULT_MAX_RULES][SIM_FAULT_DEVICES];
};

/* Per rule (its place among the control file's rules for regular files and
 * program starts, files.c), the calls it watched since the control file with
 * this identity appeared. */
#define SIM_FILE_FAULT_COUNTS "/run/sim/file-fault-counts"

struct sim_file_fault_counts {
    uint64_t dev, ino, size;
    int64_t mtime_sec, mtime_nsec;
    uint32_t calls[SIM_FAULT_MAX_RULES];
};

#endif
