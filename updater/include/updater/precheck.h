// Constant data of the pre-update compatibility check (UPDTPreUpdateCheck,
// updater/modes.h): the installed packages that the check reports or that
// block an update on a high-availability cluster.
#pragma once

struct UPDT_PKG_PAIR {
    const char* szId;           // folder under "/var/packages"
    const char* szDisplayName;  // as the user sees it
};

// Packages the new system cannot run; listed for the user. Ends with a pair of NULLs.
inline constexpr UPDT_PKG_PAIR UPDT_INCOMPATIBLE_PKG_TABLE[] = {
    {"Glimbox", "Glimbox"},
    {"zVapor", "zVapor"},
    {nullptr, nullptr},
};

// Packages that no newer system supports; listed for the user. Ends with a pair of NULLs.
inline constexpr UPDT_PKG_PAIR UPDT_NEVER_SUPPORT_PKG_TABLE[] = {
    {"Tollmark", "Tollmark"},     {"Spreadgate", "Spreadgate"}, {"Epochsafe", "Epoch Safe"},
    {"Nimbarch", "Nimb Arch"},    {"Sentwall", "Sent Wall"},    {nullptr, nullptr},
};

// Packages whose presence blocks an update while high availability runs.
inline constexpr const char* UPDT_HA_CONFLICT_PKG_TABLE[] = {"Virtumor", "Rebounder", "Postrix-Hub", "Exavolt"};
