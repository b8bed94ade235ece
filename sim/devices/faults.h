/* Fault injection for the simulated devices, driven by the control file
 * SIM_FAULTS (format: control.h). */
#ifndef SIM_DEVICES_FAULTS_H
#define SIM_DEVICES_FAULTS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "fault_counts.h"
#include "fault_names.h"

/* Counts one call of `op` on MTD device `index`, or on the BIOS device when
 * `index` is SIM_FAULT_BIOS_DEVICE (an ioctl when `is_ioctl`)
 * for each rule that watches it; returns 0, or the errno the call must fail
 * with. Counts are shared by every process of the sandbox and start again
 * whenever the control file is replaced or rewritten. */
int sim_fault_check(int index, enum sim_fault_op op, int is_ioctl);

/* The next line of a rule text at *cursor, cut at its newline
 * in place; NULL at the end of the text. */
char* sim_fault_next_line(char** cursor);

/* One rule line split for another device family (files.c): DEVICE, then
 * the fields every family shares. 1: read, 0: a comment or an empty line,
 * -1: unreadable. The line is modified in place; `device` points into it. */
struct sim_fault_fields {
    const char* device;
    enum sim_fault_op op;
    uint32_t nth;
    uint32_t count; /* 0: persistent */
    int error;
    char program[16];
};
int sim_fault_parse_line(char* line, struct sim_fault_fields* out);

/* Opens and locks the counts file `path` and reads its `size` bytes of
 * counts (beginning with a struct sim_counts_stamp) into `counts`; counts
 * kept for an earlier control file start again from zero. Returns the
 * descriptor for sim_counts_store, or -1. */
int sim_counts_load(const char* path, const struct stat* control, void* counts, size_t size);

/* Writes the counts back and releases the counts file. */
void sim_counts_store(int fd, const void* counts, size_t size);

/* Reports an unreadable rule once per process on stderr. */
void sim_fault_complain(int line);

#endif
