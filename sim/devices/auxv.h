/* The hardware-capability word the simulated kernel hands each program
 * (getauxval(AT_HWCAP)), read from the control file SIM_HWCAP: a number
 * (decimal, or hexadecimal with "0x"), or "none" for a kernel that gives no
 * word (getauxval then answers 0 with ENOENT). Without the file, and for
 * every other entry, the real vector answers. */
#ifndef SIM_DEVICES_AUXV_H
#define SIM_DEVICES_AUXV_H

#define SIM_HWCAP "/run/sim/hwcap"

#endif
