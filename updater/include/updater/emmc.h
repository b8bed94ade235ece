// The eMMC boot images: on systems that boot from eMMC the kernel, ramdisk
// and vendor images also live as files on the boot partition, mounted at
// "/tmp/bootmnt". The update decides which images the package brings, backs
// the installed ones up to "zelmb@ckup" on the target volume, installs the
// new ones with the partition's checksum list, verifies them, and on failure
// restores the partition from the backup.
//
// Everything here logs to the system log at error level and reports its
// failure by the result.
#pragma once

#include "updater/patch_info.h"

inline constexpr char kBootMountPoint[] = "/tmp/bootmnt";
inline constexpr char kBootBackupDir[] = "zelmb@ckup";  // below gszVolumePath
inline constexpr char kBootScratchList[] = "/tmp/checksum.zelm.tmp";
inline constexpr int kBootPatchRows = 3;

// szPart names the file on the boot partition (also the pattern of the
// row's checksum lines), szFile the image in the update directory.
inline constexpr UPDT_PATCH_INFO UPDT_BOOT_PATCH_TABLE[kBootPatchRows] = {
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0, 1},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0, 1},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0, 0},
};

// Sets fneedupdate and datalen of each row from the update directory (the
// current directory) and the boot partition. 0, or -1 when a required
// image is missing or a size cannot be read.
int ZELMBootInitPatch(UPDT_PATCH_INFO* pTable, int count);

// Copies the partition's files of the rows to be updated, and its checksum
// list, to "zelmb@ckup" of the target volume. 0 or -1.
int ZELMBootBackupPatch(UPDT_PATCH_INFO* pTable, int count);

// Installs the rows' images under their partition names and, unless
// fSmallUpdate, replaces the partition's checksum list with the package's
// lines for them. 0, -1, or the code of a failed version read.
int ZELMBootInstallPatch(UPDT_PATCH_INFO* pTable, int count, int fSmallUpdate);

// 0 when szDir's "checksum.zelm" verifies, else -1.
int ZELMBootVerifyPatch(const char* szDir);

// Gives the partition back its files and checksum list as backed up; the
// new image of a row without backup is removed. 0, or -1 when any row
// could not be restored (the others still are).
int ZELMBootRestorePatch(UPDT_PATCH_INFO* pTable, int count);
