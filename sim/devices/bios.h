/* The simulated BIOS device "/dev/zelmbios": the appliance's hardware
 * controller as its driver shows it to programs. Driven and read back by
 * tests through bios_control.h. */
#ifndef SIM_DEVICES_BIOS_H
#define SIM_DEVICES_BIOS_H

#define SIM_BIOS_MAJOR 241u /* a local/experimental number: never a host driver's */
#define SIM_BIOS_NODE "/dev/zelmbios"
#define SIM_BIOS_DIR "/run/sim/bios"
#define SIM_BIOS_DEVICE SIM_BIOS_DIR "/device"       /* what open descriptors point at; present = driver loaded */
#define SIM_BIOS_REQUESTS SIM_BIOS_DIR "/requests"   /* one line per request (bios_control.h) */
#define SIM_BIOS_CLOCK SIM_BIOS_DIR "/clock"         /* the hardware clock's bytes, as text */
#define SIM_BIOS_SWITCH_ON SIM_BIOS_DIR "/switch-on" /* present: the driver switches every schedule on */

/* The driver's requests and the size of each one's argument. */
#define SIM_BIOS_POWER_SCHED 0xC1344B13ul
#define SIM_BIOS_POWER_SCHED_SIZE 308u
#define SIM_BIOS_EVENT 0xC0884B01ul
#define SIM_BIOS_EVENT_SIZE 136u
#define SIM_BIOS_CLOCK_GET 0xC0074B05ul
#define SIM_BIOS_CLOCK_SIZE 7u

/* 1 when `path` names the BIOS device node and the driver is loaded. */
int sim_bios_node(int dirfd, const char* path);

/* Opens the device for an open(2); returns the descriptor or -errno. */
long sim_bios_open(int flags);

/* 1 when `fd` is an open of the device. Leaves errno alone. */
int sim_bios_owns(int fd);

/* One request on an open of the device: 0 or -errno. */
long sim_bios_ioctl(unsigned long request, void* arg);

#endif
