/*
 * Holds each thread's table of lock-file slots, which ends at a row whose mask is 0, and hands it
 * to the locking functions. Each slot carries its stream, its count of nested takes and the flock
 * operation it used. A fork handler registered at load time empties the child's copy of the
 * forking thread's table, so the child starts out holding no lock files.
 */
#include <pthread.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/lock.h"

namespace {

constexpr char kSourceName[] = "file_lock_table_get";

// Every thread starts from this image; the order of the rows is the order in
// which lock files are taken and released.
thread_local KWOR_LOCK_TABLE tLockTable = {
    {nullptr, "/run/zelmsdk/lock/lock_zelminfo", KWOR_LOCK_ZELMINFO, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_pw", KWOR_LOCK_PW, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_gr", KWOR_LOCK_GR, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_rc", KWOR_LOCK_RC, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_host", KWOR_LOCK_HOST, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_smb", KWOR_LOCK_SMB, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_exports", KWOR_LOCK_EXPORTS, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_nw", KWOR_LOCK_NW, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_apple", KWOR_LOCK_APPLE, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_snmp", KWOR_LOCK_SNMP, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_win", KWOR_LOCK_WIN, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_tapebkp", KWOR_LOCK_TAPEBKP, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_connect", KWOR_LOCK_CONNECT, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_usbidmap", KWOR_LOCK_USBIDMAP, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_duseruid", KWOR_LOCK_DUSERUID, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_dusergid", KWOR_LOCK_DUSERGID, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_fstab", KWOR_LOCK_FSTAB, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_hotswap", KWOR_LOCK_HOTSWAP, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_space", KWOR_LOCK_SPACE, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_ttys1", KWOR_LOCK_TTYS1, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_srvmgr", KWOR_LOCK_SRVMGR, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_zelmmount", KWOR_LOCK_ZELMMOUNT, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_lunbkptask", KWOR_LOCK_LUNBKPTASK, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_lunbkp_env", KWOR_LOCK_LUNBKP_ENV, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_pkg", KWOR_LOCK_PKG, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_ftp_currlog", KWOR_LOCK_FTP_CURRLOG, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_sshd_refernce", KWOR_LOCK_SSHD_REFERNCE, 0, 0},
    {nullptr, "/run/zelmsdk/lock/lock_sftp_currlog", KWOR_LOCK_SFTP_CURRLOG, 0, 0},
    {nullptr, "", 0, 0, 0},
};

}  // namespace

KWOR_LOCK_SLOT* KWORIFileLockTableGet() {
    // The pointer is to the calling thread's own table and stays valid only while that thread
    // lives.
    return tLockTable;
}

// Runs only in the forked child, as the child handler given to pthread_atfork; the parent's table
// is untouched.
void KWORIFileLockTableReset() {
    for (int i = 0; i < KWOR_LOCK_SLOT_COUNT; ++i) {
        KWOR_LOCK_SLOT& slot = tLockTable[i];
        // The child's copy of the descriptor goes; the parent's lock stays, as
        // flock() locks belong to the parent's open file.
        if (slot.stream != nullptr) std::fclose(slot.stream);
        // With the stream cleared, a later take in the child opens and flocks the file afresh
        // instead of counting one more nesting.
        slot.stream = nullptr;
        slot.count = 0;
        slot.operation = 0;
    }
}

// A forked child must never believe it holds its parent's lock files.
[[gnu::constructor]] void KWORIFileLockTableAtfork() {
    // pthread_atfork returns its error rather than setting errno, so the code is copied into errno
    // for %m to print.
    if (int rc = pthread_atfork(nullptr, nullptr, KWORIFileLockTableReset); rc != 0) {
        errno = rc;
        KWOR_SYSLOG(LOG_ERR, "Failed to register fork handler (%m)");
    }
}
