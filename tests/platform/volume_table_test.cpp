// The volume table reader, its location filter and the volume-record sort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/volume.h"
#include "support/sim.h"

namespace {

using zelm::test::ClearCapturedSyslog;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// The path of the table file the reader opens, written fresh by each test.
constexpr char kTable[] = "/run/zelmstorage/volumetab";

// A comparable copy of one row's fields, so whole lists can be checked with one EXPECT_EQ.
struct Row {
    std::string dev, mountPoint;
    int crashed, building, container, location;
    bool operator==(const Row&) const = default;
};

// Lets gtest print rows when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.dev << " " << r.mountPoint << " " << r.crashed << " " << r.building << " " << r.container
               << " " << r.location << "}";
}

// Keeps every row, so the tests see everything the reader parsed.
int KeepAll(const VOLUME_TABLE_ROW*, void*) {
    return VOLUME_FILTER_KEEP;
}

// Enumerates with `filter` and gives the rows in list order.
std::vector<Row> Enumerate(const VOLUME_TABLE_FILTER& filter, int* result = nullptr) {
    // The rows are taken into an owner right after the call so they are freed whatever the result;
    // the result is only reported when the caller asks for it.
    VOLUME_TABLE_ROW* raw = nullptr;
    const int got = ZELMVolumeTableEnum(&raw, &filter);
    if (result != nullptr) *result = got;
    const platform::VolumeTableRowsPtr rows(raw);
    std::vector<Row> out;
    for (const VOLUME_TABLE_ROW* r = rows.get(); r != nullptr; r = r->pNext) {
        out.push_back({r->szDev, r->szMountPoint, r->crashed, r->building, r->container, r->location});
    }
    return out;
}

std::vector<Row> EnumerateAll(int* result = nullptr) {
    return Enumerate({KeepAll, nullptr}, result);
}

// Lines with five or seven columns, blank lines and whitespace-only lines are skipped; tabs and
// runs of blanks both separate columns; an unknown container reads as VOLUME_CNR_OTHER; a last
// line with no newline still counts.
TEST(VolumeTable, RowsComeInReverseOrderAndBadRowsAreSkipped) {
    WriteTextFile(kTable,
                  "/dev/md2 /volume1 normal none loc-internal cnr-internal\n"
                  "/dev/md3 /volume2 normal none loc-internal\n"                       // five columns
                  "/dev/md3 /volume2 normal none loc-internal cnr-internal extra\n"    // seven
                  "\n"
                  "   \t \n"
                  "/dev/md4\t/volumeX1   crashed  building loc-eunit cnr-cross\n"
                  "/dev/sdq1 /volumeUSB1/usbshare normal none loc-usb cnr-who-knows\n"
                  "/dev/x /volume9 normal none loc-moon cnr-internal\n"                // unknown location
                  "/dev/sata1 /volumeSATA1/satashare degraded none loc-esata cnr-eunit");  // no newline
    ClearCapturedSyslog();
    KWORCErrSet(ERR_NONE, nullptr, 0);
    int result = -1;
    const std::vector<Row> rows = EnumerateAll(&result);
    EXPECT_EQ(result, 0);
    // The unknown loc-moon location drops its row but leaves the result at 0, with
    // ERR_VOLUME_TABLE left in the error state.
    EXPECT_EQ(KWORCErrGet(), ERR_VOLUME_TABLE) << "the unknown location is recorded";
    const std::vector<Row> expected = {
        {"/dev/sata1", "/volumeSATA1/satashare", VOLUME_NOT_CRASHED, VOLUME_NOT_BUILDING, VOLUME_CNR_EUNIT,
         VOLUME_LOC_ESATA},
        {"/dev/sdq1", "/volumeUSB1/usbshare", VOLUME_NOT_CRASHED, VOLUME_NOT_BUILDING, VOLUME_CNR_OTHER, VOLUME_LOC_USB},
        {"/dev/md4", "/volumeX1", VOLUME_CRASHED, VOLUME_BUILDING, VOLUME_CNR_CROSS, VOLUME_LOC_EUNIT},
        {"/dev/md2", "/volume1", VOLUME_NOT_CRASHED, VOLUME_NOT_BUILDING, VOLUME_CNR_INTERNAL, VOLUME_LOC_INTERNAL},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(SyslogContains("volume_table_enum:"));
    EXPECT_TRUE(SyslogContains("Wrong volume table row format [/dev/md3 /volume2 normal none loc-internal"));
    EXPECT_TRUE(SyslogContains("Wrong volume table row format [/dev/md3 /volume2 normal none loc-internal cnr-internal extra"));
    EXPECT_TRUE(SyslogContains("Invalid location [loc-moon] in volumetab column"));
    EXPECT_TRUE(SyslogContains("Fail to parse volume table column from [/dev/x /volume9"));
}

TEST(VolumeTable, LongLinesAreJudgedWhole) {
    const std::string row = "/dev/md2 /volume7 normal none loc-internal cnr-internal\n";
    // The reader hands this line out in two pieces; its tail alone looks like a row.
    const std::string head = "/dev/md9 /volume8 normal none loc-internal ";
    // "/dev/md9 /volume8 normal none loc-internal " is 43 characters, so 980 'x's make the first
    // 1023, and the line's tail starts at " /dev/md2"; judged as a whole line, it has too many
    // columns.
    const std::string longBad = head + std::string(1023 - head.size(), 'x') + " " + row;
    // Blanks push the last columns of a good row past the first piece.
    const std::string longGood = "/dev/md1" + std::string(1500, ' ') + "/volume1 normal none loc-internal cnr-internal\n";
    // A line is read up to its first zero byte, however long it goes on.
    const std::string zeroThenRow = std::string("junk\0", 5) + std::string(1100, 'y') + " " + row;
    // The row before the zero byte is read and the full row after it on the same line is ignored,
    // while zeroThenRow leaves only "junk", which is not a row.
    const std::string rowThenZero = std::string("/dev/md3 /volume3 normal none loc-internal cnr-internal\0", 56) + row;
    // The 3000-blank line is skipped as blank, so only the /volume3 and /volume1 rows survive, in
    // reverse order.
    WriteTextFile(kTable, longBad + longGood + std::string(3000, ' ') + "\n" + zeroThenRow + rowThenZero);
    const std::vector<Row> rows = EnumerateAll();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mountPoint, "/volume3");
    EXPECT_EQ(rows[1].mountPoint, "/volume1");
    EXPECT_EQ(rows[1].dev, "/dev/md1");
}

TEST(VolumeTable, PathsFitTheirFieldsWholeOrTheRowIsBad) {
    // "/dev/" plus 122 characters is 127 and "/volume1/" plus 118 is 127, each filling a 128-byte
    // field with its terminator; the same paths one character longer make their rows bad.
    const std::string dev127 = "/dev/" + std::string(122, 'd');
    const std::string mount127 = "/volume1/" + std::string(118, 'm');
    WriteTextFile(kTable, dev127 + " /volume1 normal none loc-internal cnr-internal\n" +  //
                              dev127 + "d /volume2 normal none loc-internal cnr-internal\n" +
                              "/dev/md3 " + mount127 + " normal none loc-internal cnr-internal\n" +
                              "/dev/md4 " + mount127 + "m normal none loc-internal cnr-internal\n");
    const std::vector<Row> rows = EnumerateAll();
    ASSERT_EQ(rows.size(), 2u);
    // The rows come back reversed, so the md3 row with the 127-character mount point is first and
    // the /volume1 row with the 127-character device second.
    EXPECT_EQ(rows[0].mountPoint, mount127);
    EXPECT_EQ(rows[1].dev, dev127);
}

// Answers chosen per mount point; the rows the callback saw.
struct Verdicts {
    std::map<std::string, int> byMountPoint;
    std::vector<std::string> asked;
};

// Records each mount point the filter is asked about and answers with that mount point's verdict,
// keeping the row when none is set.
int ByMountPoint(const VOLUME_TABLE_ROW* row, void* data) {
    auto* verdicts = static_cast<Verdicts*>(data);
    verdicts->asked.push_back(row->szMountPoint);
    const auto found = verdicts->byMountPoint.find(row->szMountPoint);
    return found == verdicts->byMountPoint.end() ? VOLUME_FILTER_KEEP : found->second;
}

TEST(VolumeTable, FilterDropsStopsAndAborts) {
    WriteTextFile(kTable,
                  "/dev/md1 /volume1 normal none loc-internal cnr-internal\n"
                  "/dev/md2 /volume2 normal none loc-internal cnr-internal\n"
                  "/dev/md3 /volume3 normal none loc-internal cnr-internal\n");
    struct Case {
        const char* name;
        std::map<std::string, int> verdicts;
        int result;
        std::vector<std::string> rows;
        size_t asked;
    } cases[] = {
        {"keep all, any other answer keeps", {{"/volume1", 7}}, 0, {"/volume3", "/volume2", "/volume1"}, 3},
        {"drop", {{"/volume2", VOLUME_FILTER_DROP}}, 0, {"/volume3", "/volume1"}, 3},
        {"keep and stop", {{"/volume2", VOLUME_FILTER_KEEP_AND_STOP}}, 0, {"/volume2", "/volume1"}, 2},
        {"abort", {{"/volume3", VOLUME_FILTER_ABORT}}, -1, {}, 3},
    };
    for (const Case& c : cases) {
        Verdicts verdicts{c.verdicts, {}};
        // Presetting the result to 7 proves that the call wrote it.
        int result = 7;
        std::vector<std::string> mountPoints;
        for (const Row& row : Enumerate({ByMountPoint, &verdicts}, &result)) mountPoints.push_back(row.mountPoint);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(mountPoints, c.rows) << c.name;
        EXPECT_EQ(verdicts.asked.size(), c.asked) << c.name;
    }
}

TEST(VolumeTable, BadParametersAndNoTable) {
    WriteTextFile(kTable, "/dev/md1 /volume1 normal none loc-internal cnr-internal\n");
    VOLUME_TABLE_ROW* rows = nullptr;
    const VOLUME_TABLE_FILTER keepAll{KeepAll, nullptr};
    const VOLUME_TABLE_FILTER noCallback{nullptr, nullptr};
    struct Case {
        VOLUME_TABLE_ROW** out;
        const VOLUME_TABLE_FILTER* filter;
    } cases[] = {{nullptr, &keepAll}, {&rows, nullptr}, {&rows, &noCallback}};
    for (const Case& c : cases) {
        ClearCapturedSyslog();
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // Each case lacks one thing, the output pointer, the filter or the filter's callback, and
        // each fails with -1 and ERR_BAD_PARAMETER without touching rows.
        EXPECT_EQ(ZELMVolumeTableEnum(c.out, c.filter), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_TRUE(SyslogContains("Bad parameters"));
        EXPECT_EQ(rows, nullptr);
    }

    std::filesystem::remove(kTable);
    // An absent table is no error: the result is 0 with an empty list.
    EXPECT_EQ(ZELMVolumeTableEnum(&rows, &keepAll), 0);
    EXPECT_EQ(rows, nullptr);
    // A directory at the table's path is read as an absent table, not as a failure.
    std::filesystem::create_directories(kTable);
    EXPECT_EQ(ZELMVolumeTableEnum(&rows, &keepAll), 0) << "a directory is no table";
    EXPECT_EQ(rows, nullptr);
}

// The mask is passed as the filter's data: a row is kept when its location bit is in the mask, and
// dropped when the mask is 0 or null.
TEST(VolumeTable, LocationFilterKeepsTheMasksLocations) {
    VOLUME_TABLE_ROW row{};
    struct Case {
        int location;
        const int* mask;
        int verdict;
    };
    const int internal = VOLUME_LOC_INTERNAL, internalAndUsb = VOLUME_LOC_INTERNAL | VOLUME_LOC_USB, none = 0;
    const Case cases[] = {
        {VOLUME_LOC_INTERNAL, &internal, VOLUME_FILTER_KEEP},     {VOLUME_LOC_EUNIT, &internal, VOLUME_FILTER_DROP},
        {VOLUME_LOC_USB, &internalAndUsb, VOLUME_FILTER_KEEP},    {VOLUME_LOC_ESATA, &internalAndUsb, VOLUME_FILTER_DROP},
        {VOLUME_LOC_INTERNAL, &none, VOLUME_FILTER_DROP},         {VOLUME_LOC_INTERNAL, nullptr, VOLUME_FILTER_DROP},
    };
    for (const Case& c : cases) {
        row.location = c.location;
        // const_cast only fits the filter's data pointer, which is not const.
        EXPECT_EQ(ZELMIVolumeTableLocationFilter(&row, const_cast<int*>(c.mask)), c.verdict)
            << c.location << " mask " << (c.mask ? *c.mask : -1);
    }
    // A null row aborts the enumeration instead of being dropped.
    EXPECT_EQ(ZELMIVolumeTableLocationFilter(nullptr, const_cast<int*>(&internal)), VOLUME_FILTER_ABORT);
}

// A chain of zeroed records with these numbers and types, in this order.
platform::VolumeInfoListPtr MakeList(const std::vector<std::pair<int, int>>& records) {
    // Records are built back to front, each new one taking the current head as its pNext, so the
    // list reads in the order given; calloc leaves every other field zero.
    platform::VolumeInfoListPtr list;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        auto* info = static_cast<VOLUME_INFO*>(std::calloc(1, sizeof(VOLUME_INFO)));
        info->number = it->first;
        info->type = it->second;
        info->pNext = list.release();
        list.reset(info);
    }
    return list;
}

std::vector<std::pair<int, int>> NumbersAndTypes(const VOLUME_INFO* list) {
    std::vector<std::pair<int, int>> out;
    for (; list != nullptr; list = list->pNext) out.emplace_back(list->number, list->type);
    return out;
}

// Equal numbers do not keep their input order: in {2I, 2X, 1I}, moving the 1 to the front carries
// 2I past 2X, giving {1I, 2X, 2I}.
TEST(VolumeInfoSort, AscendingByNumberWithTheExchangeOrderOfEqualNumbers) {
    constexpr int I = VOLUME_TYPE_INTERNAL, X = VOLUME_TYPE_EUNIT;
    using List = std::vector<std::pair<int, int>>;
    struct Case {
        List in, out;
    } cases[] = {
        {{}, {}},
        {{{4, I}}, {{4, I}}},
        {{{2, I}, {1, I}}, {{1, I}, {2, I}}},
        {{{3, I}, {1, I}, {2, I}}, {{1, I}, {2, I}, {3, I}}},
        {{{5, I}, {4, I}, {3, I}, {2, I}, {1, I}}, {{1, I}, {2, I}, {3, I}, {4, I}, {5, I}}},
        {{{1, I}, {2, I}, {3, I}}, {{1, I}, {2, I}, {3, I}}},
        // Not stable: "/volume2", "/volumeX2", "/volume1" come back as 1, X2, 2.
        {{{2, I}, {2, X}, {1, I}}, {{1, I}, {2, X}, {2, I}}},
        {{{2, X}, {2, I}, {1, I}}, {{1, I}, {2, I}, {2, X}}},
        {{{3, I}, {1, X}, {3, X}, {1, I}}, {{1, X}, {1, I}, {3, X}, {3, I}}},
    };
    for (const Case& c : cases) {
        platform::VolumeInfoListPtr list = MakeList(c.in);
        std::vector<const VOLUME_INFO*> before;
        for (const VOLUME_INFO* r = list.get(); r != nullptr; r = r->pNext) before.push_back(r);
        // The sort returns the new head, so the list is released into the call and the returned
        // pointer is taken back as owner.
        list.reset(ZELMIVolumeInfoListSort(list.release()));
        EXPECT_EQ(NumbersAndTypes(list.get()), c.out);
        std::vector<const VOLUME_INFO*> after;
        for (const VOLUME_INFO* r = list.get(); r != nullptr; r = r->pNext) after.push_back(r);
        // Sorting both pointer sets shows that the same records were relinked, with none copied,
        // lost or added.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "the same records, relinked";
    }
}

}  // namespace
