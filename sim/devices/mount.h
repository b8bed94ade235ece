/* The vfat stand-in: this machine's kernel has no vfat, the appliance's
 * does. See mount.c. */
#ifndef SIM_DEVICES_MOUNT_H
#define SIM_DEVICES_MOUNT_H

typedef int (*sim_mount_fn)(const char* source, const char* target, const char* type, unsigned long flags,
                            const void* data);

/* Answers a mount(2) that the kernel refused with ENODEV: for "vfat" as a
 * kernel with vfat would, through `real` (the kernel's mount); for any other
 * type, ENODEV again. Returns 0 or -1 with errno set. */
int sim_mount_without_driver(const char* source, const char* target, const char* type, unsigned long flags,
                             sim_mount_fn real);

#endif
