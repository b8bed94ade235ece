// The pair's settings in "/usr/zelm/etc/packages/Pairvane/ha.conf": the key
// table, the conf type numbers (with the virtual types for this node's and
// the peer's settings), the read path with its cache "/tmp/.ha.conf", the
// write path, the whole-file record, the reset and the batch write.
#pragma once

#include <iterator>

#include "platform/szhash.h"

inline constexpr char kHAConfPath[] = "/usr/zelm/etc/packages/Pairvane/ha.conf";
inline constexpr char kHAConfCachePath[] = "/tmp/.ha.conf";
inline constexpr char kHAConfDefaultPath[] = "/var/packages/Pairvane/target/etc/ha.conf";
inline constexpr char kHAConfLineFormat[] = "%s=\"%s\"\n";

inline constexpr int kHAConfValueSize = 1024;
inline constexpr int kHAConfKeySize = 32;
inline constexpr int kHAConfFamilySize = 12;

// Conf type numbers: 0 to 40 are rows of HA_CONF_KEYS (30 to 40 families of
// twelve keys "<name><index>"), 41 to 48 virtual types resolved by the host
// direction, 49 the answer for an unknown node type.
enum HAConfType : int {
    HA_CONF_DRBD_IF = 0,
    HA_CONF_DRBD_IF_ORIGIN = 1,
    HA_CONF_DRBD_IP0 = 2,
    HA_CONF_DRBD_IP1 = 3,
    HA_CONF_DRBD_NETMASK = 4,
    HA_CONF_DRBD_BOND_MODE_ORIGIN = 5,
    HA_CONF_DRBD_MTU_ORIGIN = 6,
    HA_CONF_HOST0 = 7,
    HA_CONF_HOST1 = 8,
    HA_CONF_IP0 = 9,
    HA_CONF_IP1 = 10,
    HA_CONF_PING_SERV_IP = 11,
    HA_CONF_COROSYNC_KEY = 12,
    HA_CONF_HA_SN = 13,
    HA_CONF_HA_SN_CUSTOM = 14,
    HA_CONF_HA_MODEL = 15,
    HA_CONF_HA_UNIQUE = 16,
    HA_CONF_HA_HOSTNAME = 17,
    HA_CONF_HA_IF_MAIN = 18,
    HA_CONF_HA_GATEWAY = 19,
    HA_CONF_BEGIN_TIME = 20,
    HA_CONF_IS_HYBRID = 21,
    HA_CONF_MODEL_GROUP = 22,
    HA_CONF_MODEL0 = 23,
    HA_CONF_MODEL1 = 24,
    HA_CONF_MAXDISKS0 = 25,
    HA_CONF_MAXDISKS1 = 26,
    HA_CONF_SN0 = 27,
    HA_CONF_SN1 = 28,
    HA_CONF_LAN_NUM = 29,
    HA_CONF_HA_IF = 30,
    HA_CONF_HA_IP = 31,
    HA_CONF_HA_NETMASK = 32,
    HA_CONF_HA_IF_ENABLED = 33,
    HA_CONF_HA_BOND_IF = 34,
    HA_CONF_HA_BOND_IP = 35,
    HA_CONF_HA_BOND_NETMASK = 36,
    HA_CONF_HA_BOND_IF_ENABLED = 37,
    HA_CONF_HA_MAC = 38,
    HA_CONF_MAC0 = 39,
    HA_CONF_MAC1 = 40,
    HA_CONF_LOCAL_DRBD_IP = 41,
    HA_CONF_REMOTE_DRBD_IP = 42,
    HA_CONF_LOCAL_HOST = 43,
    HA_CONF_REMOTE_HOST = 44,
    HA_CONF_LOCAL_IP = 45,
    HA_CONF_REMOTE_IP = 46,
    HA_CONF_LOCAL_MAC = 47,
    HA_CONF_REMOTE_MAC = 48,
    HA_CONF_INVALID = 49,
};

inline constexpr unsigned kHAConfLastRealType = HA_CONF_MAC1;
inline constexpr unsigned kHAConfFirstFamily = HA_CONF_HA_IF;
inline constexpr unsigned kHAConfLastVirtualType = HA_CONF_REMOTE_MAC;

// One row of the key table: the key (a family's key prefix) and the width of
// its field in HAConfInfo, NUL included.
struct HAConfKey {
    int type;
    const char* name;
    int width;
};

inline constexpr HAConfKey HA_CONF_KEYS[] = {
    {0, "drbd_if", 16},         {1, "drbd_if_origin", 16},   {2, "drbd_ip0", 20},
    {3, "drbd_ip1", 20},        {4, "drbd_netmask", 20},     {5, "drbd_bond_mode_origin", 2},
    {6, "drbd_mtu_origin", 6},  {7, "host0", 64},            {8, "host1", 64},
    {9, "ip0", 20},             {10, "ip1", 20},             {11, "ping_serv_ip", 20},
    {12, "corosync_key", 10},   {13, "ha_sn", 36},           {14, "ha_sn_custom", 32},
    {15, "ha_model", 16},       {16, "ha_unique", 64},       {17, "ha_hostname", 64},
    {18, "ha_if_main", 16},     {19, "ha_gateway", 20},      {20, "begin_time", 32},
    {21, "is_hybrid", 8},       {22, "model_group", 16},     {23, "model0", 64},
    {24, "model1", 64},         {25, "maxdisks0", 4},        {26, "maxdisks1", 4},
    {27, "sn0", 16},            {28, "sn1", 16},             {29, "lan_num", 8},
    {30, "ha_if", 16},          {31, "ha_ip", 20},           {32, "ha_netmask", 20},
    {33, "ha_if_enabled", 8},   {34, "ha_bond_if", 16},      {35, "ha_bond_ip", 20},
    {36, "ha_bond_netmask", 20}, {37, "ha_bond_if_enabled", 8}, {38, "ha_mac_", 18},
    {39, "mac0_", 18},          {40, "mac1_", 18},
};
static_assert(std::size(HA_CONF_KEYS) == kHAConfLastRealType + 1);

// Virtual types by host direction: {type, real type at direction 0, at direction 1}.
struct HAConfVirtualType {
    int type;
    int direction0;
    int direction1;
};
inline constexpr HAConfVirtualType kHAConfVirtualTypes[] = {
    {HA_CONF_LOCAL_DRBD_IP, HA_CONF_DRBD_IP0, HA_CONF_DRBD_IP1},
    {HA_CONF_REMOTE_DRBD_IP, HA_CONF_DRBD_IP1, HA_CONF_DRBD_IP0},
    {HA_CONF_LOCAL_HOST, HA_CONF_HOST0, HA_CONF_HOST1},
    {HA_CONF_REMOTE_HOST, HA_CONF_HOST1, HA_CONF_HOST0},
    {HA_CONF_LOCAL_IP, HA_CONF_IP0, HA_CONF_IP1},
    {HA_CONF_REMOTE_IP, HA_CONF_IP1, HA_CONF_IP0},
    {HA_CONF_LOCAL_MAC, HA_CONF_MAC0, HA_CONF_MAC1},
    {HA_CONF_REMOTE_MAC, HA_CONF_MAC1, HA_CONF_MAC0},
};

// The types whose values are kept in the cache: all real ones but
// corosync_key, which never leaves the configuration.
inline constexpr int kHAConfCachedTypes[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
};

// The whole configuration: fixed-width NUL-terminated fields, types 0 to 19,
// then the families, then types 20 to 29.
struct HAConfInfo {
    char drbd_if[16];
    char drbd_if_origin[16];
    char drbd_ip0[20];
    char drbd_ip1[20];
    char drbd_netmask[20];
    char drbd_bond_mode_origin[2];
    char drbd_mtu_origin[6];
    char host0[64];
    char host1[64];
    char ip0[20];
    char ip1[20];
    char ping_serv_ip[20];
    char corosync_key[10];
    char ha_sn[36];
    char ha_sn_custom[32];
    char ha_model[16];
    char ha_unique[64];
    char ha_hostname[64];
    char ha_if_main[16];
    char ha_gateway[20];
    char ha_if[kHAConfFamilySize][16];
    char ha_ip[kHAConfFamilySize][20];
    char ha_netmask[kHAConfFamilySize][20];
    char ha_if_enabled[kHAConfFamilySize][8];
    char ha_bond_if[kHAConfFamilySize][16];
    char ha_bond_ip[kHAConfFamilySize][20];
    char ha_bond_netmask[kHAConfFamilySize][20];
    char ha_bond_if_enabled[kHAConfFamilySize][8];
    char ha_mac_[kHAConfFamilySize][18];
    char mac0_[kHAConfFamilySize][18];
    char mac1_[kHAConfFamilySize][18];
    char begin_time[32];
    char is_hybrid[8];
    char model_group[16];
    char model0[64];
    char model1[64];
    char maxdisks0[4];
    char maxdisks1[4];
    char sn0[16];
    char sn1[16];
    char lan_num[8];
};

// 43, 44, 7 or 8 for node types 1 (local) to 4 (host1); 49 for any other.
int HAConfTypeOfNodeType(int nodeType);

// The key of a real type (family types: with the index 0 to 11). 1, or 0.
int HAConfGetKeyName(unsigned realType, unsigned index, char out[kHAConfKeySize]);

// The real type a conf type 0 to 48 stands for. 1, or 0.
int HAConfMapType(unsigned type, unsigned* out);

// 0 when this machine's original host name equals host0, 1 when it does
// not, -1 when either cannot be read.
int HAConfGetHostDirection();

// The value of szKey in the key=value file szPath. 1 when found and copied,
// 0 otherwise.
int HAConfGetValueFromFile(const char* szPath, const char* szKey, char out[kHAConfValueSize]);

// Reads one setting (index: of a family) into out, cut to len - 1
// characters and NUL-terminated; cached types are answered from the cache
// and copied into it. 0, or -1.
int HAConfGet(int type, int index, char* out, int len);

// Writes one setting into the configuration and, for cached types, the
// cache. 0, or -1 (also for a value holding a line break).
int HAConfSet(int type, int index, const char* szValue);

// Fills the record's fields from the configuration; absent keys leave theirs
// as they were. 0 when at least one value was read, else -1.
int HAConfLoadAll(HAConfInfo* record);

// Writes every field but corosync_key into the configuration and drops the
// cache. 0, or -1 (also for a field without a NUL or holding a line break).
int HAConfSaveAll(const HAConfInfo* record);

// Puts the package's default configuration in place, or empties every value
// when there is none, and drops the cache. 0, or -1.
int HAConfReset();

// Sets one key (family index 0 to 11) in a hash for HAConfHashCommit. 0, or -1.
int HAConfHashSet(KWORSZHASH** hash, unsigned realType, const char* szValue, int index);

// Writes the hash's keys into the configuration and drops the cache. 0, or -1.
int HAConfHashCommit(KWORSZHASH* hash);

// The pair's serial number (custom 0) or custom serial number, from the
// configuration or else the kernel, NUL-terminated in out. 0, or -1; a
// serial that does not fit gives an all-zero out, ERR_BAD_PARAMETER and 0.
int HAGetSn(int custom, char* out, unsigned len);

// Named accessors. 0, or -1 (an EINVAL line for bad arguments).
int HAConfGetHeartbeatIf(char* out, int len);  // drbd_if
int HAConfGetHostname(char* out, int len);     // ha_hostname
int HAConfSetHostname(const char* szName);
// This node's (local non-zero) or the peer's host name while high
// availability runs, else the machine's host name up to its first ".".
// len must be at least 64.
int HAConfGetNodeHost(char* out, unsigned len, int local);
int HAConfGetMainIf(char* out, int len);  // ha_if_main; -1 without high availability
// One setting of an interface (field 0 name, 1 address, 2 netmask, 3 enabled
// flag) of the plain or bond family its name gives.
int HAConfGetIfConf(unsigned field, const char* szIfName, char* out, int len);
// Address, netmask and enabled flag (1 only for exactly "true") of an interface.
int HAConfGetIfAddr(const char* szIfName, char* ip, int ipLen, char* netmask, int netmaskLen, int* enabled);
// Stores an interface's settings (enable 1: name, address, netmask and
// "true"; else only "false") and restarts the cluster address; -1 when a
// write or the restart failed.
int HAConfSetIfAddr(const char* szIfName, const char* szIp, const char* szNetmask, int enable);
// The configured hardware address of that index, else that of "ovs_eth<index>".
int HAConfGetMac(unsigned index, char* out, int len);
// Forgets the peer: is_hybrid "false", its host name, address and hardware addresses emptied.
int HAConfClearRemote();

namespace ha {

// The field of a real type (family element `index`) in a record, and its width.
char* ConfField(HAConfInfo& record, unsigned realType, unsigned index);
const char* ConfField(const HAConfInfo& record, unsigned realType, unsigned index);
inline int ConfFieldWidth(unsigned realType) {
    return HA_CONF_KEYS[realType].width;
}

bool IsConfCachedType(unsigned realType);

}  // namespace ha
