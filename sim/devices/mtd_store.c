/*
 * Reads and writes the text file that describes the simulated flash chip: geometry lines, an
 * optional unit count, and numbered partition lines. sim_mtd_parse_layout fills a zeroed layout
 * line by line and checks the whole table only after the last line, so geometry and partitions may
 * come in any order. sim_mtd_window_valid checks each partition of an ordinary chip. The
 * eight-partition chip uses unit_layout_valid instead. sim_mtd_format_layout writes a text that
 * sim_mtd_parse_layout reads back.
 */
#include "mtd_store.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

/* One unsigned 32-bit number (decimal or 0x hex) ending at a blank or line end. */
static const char* parse_u32(const char* p, uint32_t* value) {
    p = skip_blanks(p);
    /* Only a digit may start the number, so a sign or an empty field is refused; base 0 also takes
       a leading 0 as octal ("010" is 8). */
    if (*p < '0' || *p > '9') return NULL;
    char* end = NULL;
    errno = 0;
    unsigned long long v = strtoull(p, &end, 0);
    if (errno != 0 || end == p || v > UINT32_MAX) return NULL;
    /* A number must end at a blank or line end: "12k" is refused rather than read as 12. */
    if (*end != ' ' && *end != '\t' && *end != '\n' && *end != '\0') return NULL;
    *value = (uint32_t)v;
    return end;
}

static int line_is(const char* line, const char* key, const char** rest) {
    size_t n = strlen(key);
    /* The key must be followed by a blank, so key "mtd1" does not match a line starting "mtd10". */
    if (strncmp(line, key, n) != 0 || (line[n] != ' ' && line[n] != '\t')) return 0;
    *rest = line + n;
    return 1;
}

static int at_line_end(const char* p) {
    p = skip_blanks(p);
    return *p == '\n' || *p == '\0';
}

static int parse_partition(const char* line, struct sim_mtd_layout* layout) {
    char key[16];
    /* The expected key comes from the count so far, so partitions must appear as mtd0, mtd1, … in
       order; a gap or a repeat fails. */
    snprintf(key, sizeof(key), "mtd%d", layout->count);
    const char* p;
    if (layout->count >= SIM_MTD_MAX_PARTITIONS || !line_is(line, key, &p)) return -1;
    struct sim_mtd_partition* part = &layout->parts[layout->count];
    if ((p = parse_u32(p, &part->offset)) == NULL || (p = parse_u32(p, &part->size)) == NULL) return -1;
    p = skip_blanks(p);
    size_t len = strcspn(p, "\n");
    while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\t' || p[len - 1] == '\r')) --len;
    /* /proc/mtd quotes the name: a quote inside it could not be read back. */
    if (len == 0 || len >= sizeof(part->name) || memchr(p, '"', len) != NULL) return -1;
    memcpy(part->name, p, len);
    part->name[len] = '\0';
    ++layout->count;
    return 0;
}

int sim_mtd_window_valid(const struct sim_mtd_layout* layout, uint32_t offset, uint32_t size) {
    /* With erase_size 65536, offset 0x40000 (4 blocks) and size 0x20000 pass; the 64-bit sum keeps
       offset plus size from wrapping past chip_size. */
    return size != 0 && offset % layout->erase_size == 0 && size % layout->erase_size == 0 &&
           (uint64_t)offset + size <= layout->chip_size;
}

/* Eight partitions back to back from 0, whole units, inside the formatted ones. */
static int unit_layout_valid(const struct sim_mtd_layout* layout) {
    if (layout->count != SIM_UNIT_PARTITIONS ||
        (uint64_t)layout->formatted_units * layout->erase_size > layout->chip_size) {
        return 0;
    }
    uint64_t next = 0;
    for (int i = 0; i < layout->count; ++i) {
        const struct sim_mtd_partition* part = &layout->parts[i];
        /* Here a size of 0 passes, unlike in sim_mtd_window_valid. */
        if (part->offset != next || part->size % layout->erase_size != 0) return 0;
        next += part->size;
    }
    return next <= (uint64_t)layout->formatted_units * layout->erase_size;
}

int sim_mtd_parse_layout(const char* text, struct sim_mtd_layout* layout) {
    memset(layout, 0, sizeof(*layout));
    for (const char* line = text; *line != '\0';) {
        const char* p;
        int ok = 1;
        if (*line == '#' || *line == '\n') {
            /* comment or blank line */
        } else if (line_is(line, "chip_size", &p)) {
            ok = (p = parse_u32(p, &layout->chip_size)) != NULL && at_line_end(p);
        } else if (line_is(line, "erase_size", &p)) {
            ok = (p = parse_u32(p, &layout->erase_size)) != NULL && at_line_end(p);
        } else if (line_is(line, "write_size", &p)) {
            ok = (p = parse_u32(p, &layout->write_size)) != NULL && at_line_end(p);
        } else if (line_is(line, "formatted_units", &p)) {
            ok = (p = parse_u32(p, &layout->formatted_units)) != NULL && at_line_end(p);
            /* Only the presence of this line marks the eight-partition chip. */
            layout->unit_chip = 1;
        } else {
            ok = parse_partition(line, layout) == 0;
        }
        if (!ok) return -1;
        const char* next = strchr(line, '\n');
        /* A last line without a newline ends the loop at its NUL. */
        line = next != NULL ? next + 1 : line + strlen(line);
    }
    if (layout->chip_size == 0 || layout->erase_size == 0 || layout->write_size == 0 ||
        layout->chip_size % layout->erase_size != 0 || layout->count == 0) {
        return -1;
    }
    /* The eight-partition chip is checked only by its own rule, which allows empty partitions. */
    if (layout->unit_chip) return unit_layout_valid(layout) ? 0 : -1;
    for (int i = 0; i < layout->count; ++i) {
        if (!sim_mtd_window_valid(layout, layout->parts[i].offset, layout->parts[i].size)) return -1;
    }
    return 0;
}

size_t sim_mtd_format_layout(const struct sim_mtd_layout* layout, char* buf, size_t capacity) {
    size_t used = 0;
    int n = snprintf(buf, capacity, "chip_size %u\nerase_size %u\nwrite_size %u\n", layout->chip_size,
                     layout->erase_size, layout->write_size);
    /* A snprintf result of capacity or more means the text was cut, so the function returns 0
       rather than a partial table. */
    if (n < 0 || (size_t)n >= capacity) return 0;
    used = (size_t)n;
    if (layout->unit_chip) {
        n = snprintf(buf + used, capacity - used, "formatted_units %u\n", layout->formatted_units);
        if (n < 0 || (size_t)n >= capacity - used) return 0;
        used += (size_t)n;
    }
    for (int i = 0; i < layout->count; ++i) {
        const struct sim_mtd_partition* part = &layout->parts[i];
        /* Offsets and sizes are written as 0x hex, which parse_u32 reads back through base 0. */
        n = snprintf(buf + used, capacity - used, "mtd%d 0x%08x 0x%08x %s\n", i, part->offset, part->size,
                     part->name);
        if (n < 0 || (size_t)n >= capacity - used) return 0;
        used += (size_t)n;
    }
    return used;
}
