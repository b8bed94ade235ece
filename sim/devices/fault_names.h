/* Names used in the fault-injection control file (see control.h for its
 * format): the operations that can be failed and the errno names accepted.
 * Shared by the preload library (C) and the C++ helper that writes the file. */
#ifndef SIM_DEVICES_FAULT_NAMES_H
#define SIM_DEVICES_FAULT_NAMES_H

#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

enum sim_fault_op {
    SIM_OP_OPEN,
    SIM_OP_READ,     /* read, pread, readv ... on the device */
    SIM_OP_WRITE,    /* write, pwrite, writev ... on the device */
    SIM_OP_ERASE,    /* MEMERASE, MEMERASE64 */
    SIM_OP_LOCK,     /* MEMLOCK */
    SIM_OP_UNLOCK,   /* MEMUNLOCK */
    SIM_OP_GETINFO,  /* MEMGETINFO */
    SIM_OP_PARTSIZE, /* MEMMODIFYPARTSIZE */
    SIM_OP_FISENTRY, /* MEMMODIFYFISENTRY */
    SIM_OP_IOCTL,    /* any ioctl request, counted besides its own operation */
    SIM_OP_SCHED,    /* BIOS power-on schedule */
    SIM_OP_EVENT,    /* BIOS hardware event */
    SIM_OP_CLOCK,    /* BIOS hardware clock */
    SIM_OP_GETPARTS, /* MEMGETPARTITIONS (eight-partition chip) */
    SIM_OP_FORMAT,   /* MEMFORMATUNITS */
    SIM_OP_SETPARTS, /* MEMSETPARTITIONS */
    SIM_OP_FSYNC,    /* regular files (files.c): fsync, fdatasync */
    SIM_OP_UNLINK,   /* unlink, unlinkat, remove */
    SIM_OP_RENAME,   /* rename, renameat, renameat2: either name */
    SIM_OP_EXEC,     /* a program's start: execve and the exec family */
    SIM_OP_CALL,     /* system call 405 (sys405.c) */
    SIM_OP_COUNT
};

struct sim_fault_op_name {
    enum sim_fault_op op;
    const char* name;
    const char* request; /* the ioctl's name, accepted as a synonym */
};

static const struct sim_fault_op_name sim_fault_op_names[] = {
    {SIM_OP_OPEN, "open", 0},
    {SIM_OP_READ, "read", 0},
    {SIM_OP_WRITE, "write", 0},
    {SIM_OP_ERASE, "erase", "MEMERASE"},
    {SIM_OP_LOCK, "lock", "MEMLOCK"},
    {SIM_OP_UNLOCK, "unlock", "MEMUNLOCK"},
    {SIM_OP_GETINFO, "getinfo", "MEMGETINFO"},
    {SIM_OP_PARTSIZE, "partsize", "MEMMODIFYPARTSIZE"},
    {SIM_OP_FISENTRY, "fisentry", "MEMMODIFYFISENTRY"},
    {SIM_OP_IOCTL, "ioctl", 0},
    {SIM_OP_SCHED, "sched", 0},
    {SIM_OP_EVENT, "event", 0},
    {SIM_OP_CLOCK, "clock", 0},
    {SIM_OP_GETPARTS, "getparts", "MEMGETPARTITIONS"},
    {SIM_OP_FORMAT, "format", "MEMFORMATUNITS"},
    {SIM_OP_SETPARTS, "setparts", "MEMSETPARTITIONS"},
    {SIM_OP_FSYNC, "fsync", 0},
    {SIM_OP_UNLINK, "unlink", 0},
    {SIM_OP_RENAME, "rename", 0},
    {SIM_OP_EXEC, "exec", 0},
    {SIM_OP_CALL, "call", 0},
};

struct sim_errno_name {
    int value;
    const char* name;
};

static const struct sim_errno_name sim_errno_names[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"},         {EINTR, "EINTR"},   {EIO, "EIO"},
    {ENXIO, "ENXIO"},   {EBADF, "EBADF"},           {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"}, {EFAULT, "EFAULT"},         {EBUSY, "EBUSY"},   {ENODEV, "ENODEV"},
    {EINVAL, "EINVAL"}, {ENOTTY, "ENOTTY"},         {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},
    {ENOSYS, "ENOSYS"}, {EOPNOTSUPP, "EOPNOTSUPP"}, {EBADMSG, "EBADMSG"}, {ETIMEDOUT, "ETIMEDOUT"},
    {EUCLEAN, "EUCLEAN"},
};

#ifdef __cplusplus
}
#endif

#endif
