// The update checksum list "checksum.zelm" that every update package and
// every staged copy of update files carries, the four-byte sample that its
// writers and its verifier share, and the list of an update directory's
// files that go to the system partition.
//
// The checksum functions return their failure codes (platform/errors.h)
// instead of recording them in the error state: 0 is success.
#pragma once

inline constexpr char kCksumListName[] = "checksum.zelm";
inline constexpr char kCksumProgram[] = "/usr/bin/cksum";
inline constexpr char kCksumScratchFile[] = "/tmp/cksum.tmp";
inline constexpr char kCksumTrailerTag[] = "Zelmcksum";

// One name slot of the patch-file list, NUL included.
inline constexpr int kPatchFileSlotSize = 64;

// The sample of szPath: the unsigned sum of four bytes at an offset. On
// input *pOffset is a list's OFFSET field (size + sample offset), or negative
// for a new pseudo-random sample; on success it holds the sample offset used,
// *pSum the sum and *pSize the size (the link text's length for a link).
// Devices, FIFOs and empty files get fixed values.
int ZELMCksumSampleGet(const char* szPath, int* pOffset, int* pSum, int* pSize);

// Verifies every line of szDir's "checksum.zelm". fStrict requires the
// trailer with its three totals.
int ZELMCksumFileVerify(const char* szDir, int fStrict);

// ERR_CKSUM_NO_DIR for a NULL or empty directory, else the normal verify.
int ZELMCksumVerify(const char* szDir);

// 0 when the first line of "/tmp/cksum.tmp" begins with the fields szCrc
// and szSize, as "/usr/bin/cksum -o 3" prints them.
int ZELMCksumOutputMatch(const char* szCrc, const char* szSize);

// Fills the caller's slots with the names of szDir's regular files that go
// to the system partition. 0, -1 (bad argument), -5 (directory unreadable)
// or -7 (no slot left, or a name that does not fit a slot); *pCount holds
// the names stored, also after -7.
int ZELMSystemPatchFileGet(const char* szDir, char rgszPathInfo[][kPatchFileSlotSize], int cbPathInfo, int* pCount);
