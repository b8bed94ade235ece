/* Fault rules for regular files and program starts (format: control.h):
 * DEVICE is an absolute path, or a prefix ending in "/" for every path below
 * it. The interposed calls ask before they run; a call that a rule fails
 * never reaches the kernel. */
#ifndef SIM_DEVICES_FILES_H
#define SIM_DEVICES_FILES_H

#include "fault_names.h"

/* 1 with errno set when a rule fails this call on `path` (relative to
 * `dirfd` as for openat), else 0 with errno as it was. */
int sim_file_fault_at(int dirfd, const char* path, enum sim_fault_op op);

/* The same for a call on an open descriptor (inherited ones too): the file
 * it stands for decides. */
int sim_file_fault_fd(int fd, enum sim_fault_op op);

/* 1 when a rule for opens, reads, writes or fsync watches the file a stdio
 * stream is about to be opened on (`path` relative to `dirfd`, or the open
 * descriptor `fd`), so that the stream must make its calls through the
 * interposed ones; 0 otherwise. Nothing is counted; errno is kept. */
int sim_file_stream_watched_at(int dirfd, const char* path);
int sim_file_stream_watched_fd(int fd);

#endif
