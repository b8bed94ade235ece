// Processes and command pipes: forking with prepared children, running
// programs, command pipes, and read/write wrappers that survive EINTR.
#pragma once

#include <sys/types.h>

#include <cstdio>

// One read()/write()/fgets() with up to three attempts while interrupted;
// errno is left as it was before the call.
ssize_t KWORCProcRead(int fd, void* buf, size_t len);
ssize_t KWORCProcWrite(int fd, const void* buf, size_t len);
char* KWORCProcFgets(char* buf, int size, FILE* stream);
