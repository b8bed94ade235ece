// Lock files: advisory flock() locks on a fixed set of files under
// "/run/zelmsdk/lock/", selected by mask bits, taken all at once in the
// table's order, counted per thread for nesting.
#pragma once

#include <cstdint>
#include <cstdio>

// Masks of the lock files (bits 4 to 31 of a request word).
enum : uint32_t {
    KWOR_LOCK_PW = 0x10,
    KWOR_LOCK_GR = 0x20,
    KWOR_LOCK_SMB = 0x40,
    KWOR_LOCK_RC = 0x80,
    KWOR_LOCK_HOST = 0x100,
    KWOR_LOCK_EXPORTS = 0x200,
    KWOR_LOCK_NW = 0x400,
    KWOR_LOCK_ZELMINFO = 0x800,
    KWOR_LOCK_APPLE = 0x1000,
    KWOR_LOCK_SNMP = 0x2000,
    KWOR_LOCK_WIN = 0x4000,
    KWOR_LOCK_TAPEBKP = 0x8000,
    KWOR_LOCK_CONNECT = 0x10000,
    KWOR_LOCK_USBIDMAP = 0x20000,
    KWOR_LOCK_DUSERUID = 0x40000,
    KWOR_LOCK_DUSERGID = 0x80000,
    KWOR_LOCK_FSTAB = 0x100000,
    KWOR_LOCK_HOTSWAP = 0x200000,
    KWOR_LOCK_SPACE = 0x400000,
    KWOR_LOCK_TTYS1 = 0x800000,
    KWOR_LOCK_SRVMGR = 0x1000000,
    KWOR_LOCK_ZELMMOUNT = 0x2000000,
    KWOR_LOCK_LUNBKPTASK = 0x4000000,
    KWOR_LOCK_LUNBKP_ENV = 0x8000000,
    KWOR_LOCK_PKG = 0x10000000,
    KWOR_LOCK_FTP_CURRLOG = 0x20000000,
    KWOR_LOCK_SSHD_REFERNCE = 0x40000000,
    KWOR_LOCK_SFTP_CURRLOG = 0x80000000,
};

// One lock file as the calling thread holds it.
struct KWOR_LOCK_SLOT {
    FILE* stream;       // open lock file, NULL while this thread does not hold it
    const char* szPath;
    uint32_t mask;      // the slot's selection bit; 0 marks the end slot
    int count;          // takes by this thread
    int operation;      // flock() operation it was locked with
};

constexpr int KWOR_LOCK_SLOT_COUNT = 28;

// The per-thread table: KWOR_LOCK_SLOT_COUNT slots in lock order, then an end slot.
using KWOR_LOCK_TABLE = KWOR_LOCK_SLOT[KWOR_LOCK_SLOT_COUNT + 1];

// Takes every lock file selected by the mask bits of `request` with the flock()
// operation in its low 4 bits (LOCK_SH or LOCK_EX, optionally with LOCK_NB).
// timeout: 0 one attempt, -1 for ever, else about that many seconds.
// 0 when all are held, -1 otherwise (ERR_LOCK_FAILED) holding what it held before.
int KWORCFileLock(int request, int timeout);

// Gives back one take of every selected lock file this thread holds. 0 or -1.
int KWORCFileUnlock(int mask);

// Creates every missing lock file (mode 0444). 0 or -1 (ERR_OPEN_FAILED).
int KWORCFileLockCheckDir();

// The calling thread's table (its first slot).
KWOR_LOCK_SLOT* KWORIFileLockTableGet();

// Closes every lock file this thread holds without unlocking it (for a forked
// child: the parent's locks stay). 0, or -1 when a close failed.
int KWORIFileLockTableClose();

// Fork child handler: forgets all 28 slots, closing their streams.
void KWORIFileLockTableReset();
