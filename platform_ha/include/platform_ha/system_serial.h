// The serial number that names the system as a whole: the pair's, from the
// high-availability configuration, while high availability runs; otherwise
// the machine's own (platform/serial.h).
#pragma once

// The system's serial number and custom serial number into szSerial (cbSize
// bytes). 0, or -1: ERR_BAD_PARAMETER for a NULL buffer or a size of 0 or
// less (nothing written); nothing recorded on a dual-head system without
// high availability. A serial that does not fit gives 0 with an all-zero
// buffer and ERR_BAD_PARAMETER.
int ZELMSystemSerialNumberGet(char* szSerial, int cbSize);
int ZELMSystemCustomSerialNumberGet(char* szSerial, int cbSize);
