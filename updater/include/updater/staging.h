// The post-action of a full or small update: the system-migration copy of
// the package's files in "/.zelm/patch" of the system partition, and on the
// target volume the system archive with its checksum list, the packages,
// the databases and the SAS firmware tool, for the installer of the next
// start.
#pragma once

#include "updater/modes.h"
#include "updater/version.h"

inline constexpr char kMigrationCopyDir[] = "/.zelm/patch";

// Runs the post-action for the update that opts describes (not for a group
// update); pPatch: the package's record from the analysis (a full update
// needs it). 0, UPDT_ERR_MIGRATION_COPY (dual-head systems only) or
// UPDT_ERR_STAGE_ARCHIVE (the staged volume files are cleaned then).
int UPDTPostAction(const UpdateOptions& opts, const UPDT_PATCH_VERSION* pPatch);

// Removes what is staged on gszVolumePath and moves back into gszUpdaterDir
// what the latest post-action, not yet ended, moved out of there, so a
// failed run never loses the package's only copy.
void UPDTCleanUpgradeFiles();

// The copy in "/.zelm/patch" that a post-action replaced is kept aside
// until the run ends. For a rollback: the previous copy goes back in place.
// For a run that ends otherwise: it is removed. Each ends the latest
// post-action and acts only when that one kept a copy aside, mounting the
// system partition itself; a later post-action treats a copy still kept
// aside as a leftover. 0, or -1 (logged).
int UPDTMigrationCopyPutBack();
int UPDTMigrationCopyDrop();
