// What the updater reports while it runs: the progress file and the message
// file that other processes follow, the update log that outlives the run,
// and the shell-command runner the update steps share.
#pragma once

inline constexpr char kProgressFile[] = "/tmp/update.progress";
inline constexpr char kMessageFile[] = "/tmp/update.message";
inline constexpr char kUpdateLogFile[] = "/var/log/zelmupdate.log";

// UPDTWriteStatusFile results.
inline constexpr int kStatusOpenFailed = -1;
inline constexpr int kStatusLockBusy = -2;
inline constexpr int kStatusWriteFailed = -3;

// Writes szText over the start of szPath (never truncating it) under an
// exclusive, non-blocking flock; with fRetry the lock is tried 21 times.
int UPDTWriteStatusFile(const char* szPath, const char* szText, int fRetry);

// "%c:%d:      " into the progress file; values of 100 or more read 100.
int UPDTSetProgress(char chPhase, int value);

// "%s=\"%s\"" into the message file.
int UPDTSetMessage(const char* szKey, const char* szText);

// Appends "<local time>\t<text>" to the update log; failures are silent.
void UPDTWriteLog(const char* szText);

// Runs szCmd through the shell: 0 when it exits with status 0, else -1.
int UPDTExecute(const char* szCmd);

// The message key "extramsg" of the message file: a text for the user about
// why the update cannot go on. A failed write is logged; 1 or -1.
int UPDTSetExtraMessage(const char* szText);
