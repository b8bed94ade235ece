// Yes/no questions about the appliance's model ("/etc.defaults/zelminfo.conf")
// and running state ("/etc/zelminfo.conf"). Every failure reads as no; no
// error code is recorded. Some answers are kept for the life of the process
// or, in marker files under "/tmp", until the next restart.
#pragma once

// 1 when szKey's value in "/etc.defaults/zelminfo.conf" is "yes" in any case.
int KWORCConfDefaultKeyIsYes(const char* szKey);

// "usbtrove" and "supportraid", read once per process.
int KWORCConfIsUsbtrove();
int KWORCConfSupportRaid();

// "support_dual_head", kept per process and in "/tmp/.dualhead" or
// "/tmp/.not.dualhead".
int KWORCConfSupportDualHead();

// "runsystemdr" of "/etc/zelminfo.conf", kept in "/tmp/.systemdr.running" or
// "/tmp/.systemdr.not.running".
int KWORCConfSystemdrRunning();
