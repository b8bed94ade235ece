// The machine's identity: the serial numbers the kernel publishes under
// "/proc/sys/kernel/" (and the alternative serial file), and whether this
// machine has joined the cluster storage and which roles it holds there.
#pragma once

// The kernel's serial sources, chosen by ZELMSerialNumberRead's `which`.
enum : int {
    ZELM_SERIAL_NUMBER = 0,         // "/proc/sys/kernel/zelm_serial"
    ZELM_SERIAL_NUMBER_CUSTOM = 1,  // "/proc/sys/kernel/zelm_custom_serial"
};

// Role bit of a storage node of the cluster storage.
enum : int { ZELM_GLUSTER_ROLE_STORAGE_NODE = 0x1 };

// Reads the serial (its first 35 bytes at most, one trailing newline
// removed) into szSerial. 0; -1 for a NULL buffer or a size of 0 or less
// (ERR_BAD_PARAMETER), another `which`, or an unreadable source (nothing
// recorded). A serial that does not fit gives 0 with an all-zero buffer and
// ERR_BAD_PARAMETER recorded.
int ZELMSerialNumberRead(char* szSerial, int cbSize, int which);
int ZELMSerialNumberGet(char* szSerial, int cbSize);
int ZELMCustomSerialNumberGet(char* szSerial, int cbSize);

// Whether the alternative serial file is this machine's serial: never here.
int ZELMIsDvyx();
// As ZELMSerialNumberRead, from "/usr/zelm/etc/zelmdvyx/serial"; an
// unreadable file records ERR_OPEN_FAILED or ERR_READ_FAILED.
int ZELMDvyxSerialNumberGet(char* szSerial, int cbSize);

// szKey's value in the cluster storage's configuration file, as
// KWORCFileGetKeyValue gives it (value length + 1, 0 when absent, -1 on
// error); 0 when the file does not exist; -1 for a NULL key, a negative size
// or a NULL buffer with a size. A NULL buffer of size 0 only measures.
int ZELMGlusterConfGet(const char* szKey, char* szValue, int cbSize);

// The role bit set (1 to 15), 0 for none, or a negative reader result.
int ZELMGlusterRoleGet();
// The role when the machine has joined and has a cluster id, else 0 or a
// negative reader result.
int ZELMGlusterJoinedRoleGet();
// The cluster id into szId (at least 64 bytes) when joined with a role: the
// reader's result; 0 when not joined; the role result when it is 0 or
// negative; -1 for a NULL buffer or a size below 64.
int ZELMGlusterIdGet(char* szId, int cbSize);
// 1 when the joined role has a bit of nMask, 0 when not, or a negative result.
int ZELMGlusterRoleHas(int nMask);
int ZELMGlusterIsStorageNode();
