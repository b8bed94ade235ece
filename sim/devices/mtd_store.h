/* Where the simulated MTD driver keeps its flash chip, and the text form of
 * its partition table. Shared by the preload library (C) and the flash
 * builder (C++): pure functions only, no I/O.
 *
 * The chip is one file; every partition ("/dev/mtdN") is a window into it
 * (flash offset and size). Moving or resizing a window moves no bytes, as
 * on real flash, where the partition table is only the kernel's view. */
#ifndef SIM_DEVICES_MTD_STORE_H
#define SIM_DEVICES_MTD_STORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_MTD_DIR "/run/sim/mtd"
#define SIM_MTD_CHIP SIM_MTD_DIR "/chip"           /* the whole chip */
#define SIM_MTD_LAYOUT SIM_MTD_DIR "/layout"       /* geometry and partition table (text) */
#define SIM_MTD_LOCKS SIM_MTD_DIR "/locks"         /* one byte per erase block, 1 = locked */
#define SIM_MTD_NODE_DIR SIM_MTD_DIR "/node"       /* node/mtdN: hard links to the chip */
#define SIM_MTD_NODE_PREFIX SIM_MTD_NODE_DIR "/mtd"
#define SIM_FAULTS "/run/sim/faults"               /* fault-injection control file */

#define SIM_MTD_MAJOR 90u /* minor 2N: /dev/mtdN, 2N + 1: /dev/mtdNro */
#define SIM_MTD_MAX_PARTITIONS 16
#define SIM_MTD_NAME_MAX 64
#define SIM_MTD_LAYOUT_MAX 4096 /* bytes of the layout file's text */

/* The flash image directory record the driver extension rewrites. */
#define SIM_FIS_RECORD_SIZE 256u
#define SIM_FIS_NAME_SIZE 16u
#define SIM_FIS_OFFSET_AT 16u
#define SIM_FIS_LOAD_AT 20u
#define SIM_FIS_SIZE_AT 24u
#define SIM_FIS_ENTRY_AT 28u
#define SIM_FIS_DATALEN_AT 32u
#define SIM_FIS_DESC_CKSUM_AT 248u
#define SIM_FIS_FILE_CKSUM_AT 252u

/* The two driver extensions. */
#define SIM_MEMMODIFYPARTSIZE 0x40084D16ul /* {u32 flash offset; u32 size} */
#define SIM_MEMMODIFYFISENTRY 0x401C4D17ul /* {char name[16]; u32 offset, size, data length} */

/* The eight-partition chip: a driver that manages the flash in units of its
 * own and lays it out itself in exactly eight partitions, back to back from
 * the chip's start. Its layout requests are answered on mtd0 only. */
#define SIM_UNIT_SIZE 16384u
#define SIM_UNIT_COUNT 967u /* units of the chip unless the builder says otherwise */
#define SIM_UNIT_PARTITIONS 8
#define SIM_MEMFORMATUNITS 0x40044D18ul    /* the unit count itself as the argument */
#define SIM_MEMSETPARTITIONS 0x40044D19ul  /* u32 units[8] */
#define SIM_MEMGETPARTITIONS 0x80044D1Aul  /* {u32 size; u32 data length}[8] */

struct sim_mtd_partition {
    uint32_t offset; /* on the chip */
    uint32_t size;
    char name[SIM_MTD_NAME_MAX];
};

struct sim_mtd_layout {
    uint32_t chip_size;
    uint32_t erase_size;
    uint32_t write_size;
    int unit_chip;            /* 1: the eight-partition chip */
    uint32_t formatted_units; /* of the eight-partition chip: what its last format made */
    int count;
    struct sim_mtd_partition parts[SIM_MTD_MAX_PARTITIONS];
};

/* Parses the text form (NUL-terminated):
 *     chip_size 8388608
 *     erase_size 65536
 *     write_size 1
 *     mtd0 0x00000000 0x00040000 RedBoot
 *     mtd1 ...                       (numbered from 0 without gaps)
 * The eight-partition chip adds the line "formatted_units N" after the
 * geometry: its eight partitions lie back to back from 0 within the N
 * formatted units (erase blocks) and may be empty (size 0).
 * Returns 0, or -1 for a malformed or inconsistent table. */
int sim_mtd_parse_layout(const char* text, struct sim_mtd_layout* layout);

/* Writes the text form; returns its length, or 0 when it does not fit. */
size_t sim_mtd_format_layout(const struct sim_mtd_layout* layout, char* buf, size_t capacity);

/* 1 when a window is erase-block aligned, not empty and inside the chip. */
int sim_mtd_window_valid(const struct sim_mtd_layout* layout, uint32_t offset, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
