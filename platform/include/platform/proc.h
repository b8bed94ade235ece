// Processes and command pipes: forking with prepared children, running
// programs, command pipes, pid files, and read/write wrappers that survive
// EINTR. Programs are started by path with execv: no shell, no PATH search.
#pragma once

#include <sys/types.h>

#include <cstdio>

// Flag word of KWORCProcForkEx and KWORCProcExecl. The child applies the set
// bits in a fixed order (nice, environment, locks, stdio, descriptors, daemon,
// session, directory), not in bit order.
enum : int {
    PROC_FORK_NULL_STDIO = 0x01,   // descriptors 0, 1 and 2 on "/dev/null"
    PROC_FORK_CLOSE_LOCKS = 0x02,  // close the forking thread's lock files
    PROC_FORK_CLOSE_FDS = 0x04,    // lock files and every descriptor from 3 up
    PROC_FORK_CLEAR_ENV = 0x08,    // empty environment except "PATH"
    PROC_FORK_CHDIR_ROOT = 0x10,   // working directory "/"
    PROC_FORK_SETSID = 0x20,       // new session
    PROC_FORK_DAEMON = 0x40,       // detach: the caller gets 1, the grandchild runs on
    PROC_FORK_RESET_NICE = 0x80,   // nice value 0
    PROC_EXEC_AS_OWNER = 0x100,    // KWORCProcExecl only: run as the program file's owner
};

// The flag word KWORCExec starts its programs with (0xBB).
inline constexpr int KWOR_EXEC_FLAGS = PROC_FORK_RESET_NICE | PROC_FORK_SETSID | PROC_FORK_CHDIR_ROOT |
                                       PROC_FORK_CLEAR_ENV | PROC_FORK_CLOSE_LOCKS | PROC_FORK_NULL_STDIO;
static_assert(KWOR_EXEC_FLAGS == 0xBB);

// fork() with the stdio buffers flushed first and the child prepared as the
// flags say. Parent: the child's pid (1 with PROC_FORK_DAEMON); child: 0;
// -1 on failure (ERR_FORK_FAILED).
int KWORCProcForkEx(int flags);

// Plain fork() whose child has its stdio on "/dev/null". Records no error.
int KWORCProcFork();

// Runs szPath with the NULL-terminated argument strings that follow and waits.
// Returns the exit code (255 when the program could not be run), or -1 when
// the child could not be started or waited for, or was killed (ERR_CHILD_FAILED).
int KWORCProcExecl(const char* szPath, int flags, ...) __attribute__((sentinel));

// KWORCProcExecl with the flag word 0xBB and at most four arguments; a longer
// list is refused with ERR_BAD_PARAMETER rather than cut short.
int KWORCExec(const char* szPath, ...) __attribute__((sentinel));

// Runs szPath with argv (NULL-terminated; argv[0] included). fWait != 0: the
// exit code, or -1 when the program could not be run or was killed. fWait == 0:
// detached, 0 once started, -1 when starting failed.
int KWORCProcExecv(const char* szPath, const char* const argv[], int fWait);

// Starts szPath with a pipe on its output ("r") or input ("w"); further mode
// letters: B stderr also into the pipe, E stderr into the pipe and stdout to
// "/dev/null", e keep close-on-exec on the caller's end, p run as the program
// file's owner. The stream is closed with KWORCProcPclose.
FILE* KWORCProcPopenV(const char* szPath, const char* szMode, const char* const argv[]);
FILE* KWORCProcPopen(const char* szPath, const char* szMode, ...) __attribute__((sentinel));

// Closes a stream of KWORCProcPopen(V) and reaps its child: the raw wait
// status, 0 when the child was already reaped, -1 on failure.
int KWORCProcPclose(FILE* stream);

// One read()/write()/fgets() with up to three attempts while interrupted;
// errno is left as it was before the call.
ssize_t KWORCProcRead(int fd, void* buf, size_t len);
ssize_t KWORCProcWrite(int fd, const void* buf, size_t len);
char* KWORCProcFgets(char* buf, int size, FILE* stream);

// The number in a pid file; 0 when none could be read; -1 for a NULL path or
// a file that cannot be opened. Records no error.
int KWORCProcPidFileRead(const char* szPath);

// kill() of the process named by a pid file. 0 or -1.
int KWORCProcSignalByPidFile(const char* szPath, int signal);

// 1 when the process of the pid file exists and may be signalled, else 0.
int KWORCProcAliveByPidFile(const char* szPath);

// 1 when the process exists (also when it belongs to another user), else 0.
int KWORCProcAlive(int pid);

// The spin lock that guards the list of running command pipes.
void KWORIProcPopenLock();
void KWORIProcPopenUnlock();
