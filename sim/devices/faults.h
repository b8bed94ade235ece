/* Fault injection for the simulated devices, driven by the control file
 * SIM_FAULTS (format: control.h). */
#ifndef SIM_DEVICES_FAULTS_H
#define SIM_DEVICES_FAULTS_H

#include "fault_counts.h"
#include "fault_names.h"

/* Counts one call of `op` on MTD device `index`, or on the BIOS device when
 * `index` is SIM_FAULT_BIOS_DEVICE (an ioctl when `is_ioctl`)
 * for each rule that watches it; returns 0, or the errno the call must fail
 * with. Counts are shared by every process of the sandbox and start again
 * whenever the control file is replaced or rewritten. */
int sim_fault_check(int index, enum sim_fault_op op, int is_ioctl);

#endif
