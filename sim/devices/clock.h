/* The virtual clock of the simulated appliance: where its state lives.
 * Format and use: clock_control.h. */
#ifndef SIM_DEVICES_CLOCK_H
#define SIM_DEVICES_CLOCK_H

#define SIM_CLOCK "/run/sim/clock"               /* control file: present = virtual clock on */
#define SIM_CLOCK_PAUSES "/run/sim/clock.pauses" /* one line per pause taken */
#define SIM_CLOCK_TEXT_MAX 256                   /* bytes of the control file's text */
#define SIM_CLOCK_SCHEDULE "/run/sim/clock.schedule" /* files replaced at virtual moments */
#define SIM_CLOCK_SCHEDULE_MAX 4096                  /* bytes of the schedule read */

#endif
