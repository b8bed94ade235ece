/* The simulated MTD character devices: what the kernel's driver does for
 * read, write, lseek and ioctl on "/dev/mtdN", on the chip file of
 * mtd_store.h. Every function returns its result or -errno, like the kernel. */
#ifndef SIM_DEVICES_MTD_H
#define SIM_DEVICES_MTD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "mtd_store.h"

/* One open of a device node: `fd` is the caller's descriptor, whose file
 * position is the position in the partition. */
struct sim_mtd_file {
    int fd;
    int index;   /* N of /dev/mtdN */
    int minor;   /* of the node opened */
    int accmode; /* O_RDONLY, O_WRONLY or O_RDWR */
};

/* 0 or -errno (-ENODEV when there is no simulated flash). */
int sim_mtd_load_layout(struct sim_mtd_layout* layout);

/* Opens the device for an open(2) of node `minor`; returns the descriptor
 * or -errno. */
long sim_mtd_open(int minor, int flags);

/* at == NULL: at the file position, which moves; else at *at. */
long sim_mtd_read(const struct sim_mtd_file* file, void* buf, size_t n, const int64_t* at);
long sim_mtd_write(const struct sim_mtd_file* file, const void* buf, size_t n, const int64_t* at);
long sim_mtd_seek(const struct sim_mtd_file* file, int64_t offset, int whence);
long sim_mtd_ioctl(const struct sim_mtd_file* file, unsigned long request, void* arg);

/* Turns the chip file's status into that of the character device. */
void sim_mtd_present_stat(const struct sim_mtd_file* file, struct stat* st);

/* The text of /proc/mtd; returns its length or -errno. */
long sim_mtd_proc_text(char* buf, size_t capacity);

#endif
