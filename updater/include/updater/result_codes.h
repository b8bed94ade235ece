// Result codes of the updater: the exit status of a run and, negated, the
// value a failed update leaves in the progress file.
#pragma once

enum UpdtResult : int {
    UPDT_OK = 0,
    UPDT_ERR_INVALID = -1,            // bad command line, -d outside a network install, bad recovery patch
    UPDT_ERR_OPEN_CWD = 1,            // the current directory cannot be opened
    UPDT_ERR_RETURN_CWD = 2,          // returning to the saved directory failed
    UPDT_ERR_CHDIR = 3,               // the update directory cannot be entered
    UPDT_ERR_MOUNT_ROOT = 5,          // the system partition cannot be mounted at "/tmpRoot"
    UPDT_ERR_SYS_VERSION = 6,         // installed version files incomplete or invalid
    UPDT_ERR_PATCH_VERSION = 7,       // package VERSION missing, incomplete or invalid
    UPDT_ERR_SYS_UNIQUE = 8,          // installed "unique" unreadable
    UPDT_ERR_PATCH_UNIQUE = 9,        // package VERSION without "unique"
    UPDT_ERR_BUILD_NOT_NEWER = 10,    // package build not newer than the installed one
    UPDT_ERR_UNIQUE_MISMATCH = 12,    // package made for another model, or small-update check failed
    UPDT_ERR_MAJOR_TOO_OLD = 13,      // a major version below 2
    UPDT_ERR_BACKUP = 15,             // eMMC backup or flash dump failed
    UPDT_ERR_NO_ROOM = 16,            // no room on system partition or volumes; eMMC install failed
    UPDT_ERR_FLASH_DIRECTORY = 18,    // the flash image directory cannot be read
    UPDT_ERR_PLAN = 19,               // boot-loader script, eMMC table or flash plan failed
    UPDT_ERR_FLASH_WRITE = 20,        // installed build too old (<= 7320); raw flash write failed
    UPDT_ERR_INSTALLED_TOO_OLD = 20,  // the same code from the version rules: installed build <= 7320
    UPDT_ERR_VERIFY = 21,             // eMMC verification failed; no memory for directory records
    UPDT_ERR_SYSCALL = 23,            // system call 405 failed other than with ENOSYS
    UPDT_ERR_STAGE_ARCHIVE = 26,      // staging the system archive failed
    UPDT_ERR_MIGRATION_COPY = 61,     // system-migration copy failed on a dual-head system
    UPDT_ERR_PRECHECK_REASON = 62,    // the pre-update check wrote a blocking or informing reason
};

// Value an invalid option or -k value leaves in the progress file (phase "A").
inline constexpr int kProgressInvalidOption = -21;
