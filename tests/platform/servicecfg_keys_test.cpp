// The string lists read and written one by one by key bit, and the string
// values of the merged configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/servicecfg.h"
#include "servicecfg_fixture.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace {

using sim::ServiceBaseJson;
using sim::ServiceFile;
using zelm::test::Items;
using zelm::test::KeyList;
using zelm::test::MakeList;
using zelm::test::PlainOwned;
using zelm::test::PlainText;
using zelm::test::ReadTextFile;
using zelm::test::ServiceCfgTest;
using zelm::test::SyslogContains;

using Strings = std::vector<std::string>;

// Each test starts from empty service directories with the error and syslog state cleared.
class ServiceCfgKeys : public ServiceCfgTest {};

// What the file of `file` holds, in plain form; "NULL" when it is missing or not JSON.
std::string FileDocument(ServiceFile file, const std::string& name) {
    // json_object_from_file gives null for a missing or unparsable file, which shows as NULL;
    // PlainOwned releases the parsed document.
    return PlainOwned(json_object_from_file(sim::ServiceFilePath(file, name).c_str()));
}

// Eight bits land in the override file, either nested under required_resource or init_job_map or
// at top level, and custom alone lands in the runtime file. A write must create only its own file,
// and reading the bit back returns the same list.
TEST_F(ServiceCfgKeys, EachBitWritesItsOwnFileAndReadsBack) {
    struct Row {
        int bit;
        const char* member;  // where the list lands in its file
        ServiceFile file;
    } const rows[] = {
        {SERVICECFG_KEY_VOLUME, R"({"required_resource": {"volume": ["a", "b"]}})", ServiceFile::kOverride},
        {SERVICECFG_KEY_SHARE, R"({"required_resource": {"share": ["a", "b"]}})", ServiceFile::kOverride},
        {SERVICECFG_KEY_UPSTART, R"({"init_job_map": {"upstart": ["a", "b"]}})", ServiceFile::kOverride},
        {SERVICECFG_KEY_SYSV, R"({"init_job_map": {"sysv": ["a", "b"]}})", ServiceFile::kOverride},
        {SERVICECFG_KEY_REQUIRED_SERVICE, R"({"required_zelmservice": ["a", "b"]})", ServiceFile::kOverride},
        {SERVICECFG_KEY_CONFLICT_SERVICE, R"({"conflict_zelmservice": ["a", "b"]})", ServiceFile::kOverride},
        {SERVICECFG_KEY_FIREWALL_SECTION, R"({"firewall_section_map": ["a", "b"]})", ServiceFile::kOverride},
        {SERVICECFG_KEY_REQUEST_SERVICE, R"({"request_service": ["a", "b"]})", ServiceFile::kOverride},
        {SERVICECFG_KEY_CUSTOM, R"({"custom": ["a", "b"]})", ServiceFile::kRuntime},
    };
    // The key table ends in a zero row, so it has one entry more than there are bits. A key added
    // to the table fails here until it gets a row.
    ASSERT_EQ(std::size(rows), std::size(SERVICECFG_KEY_TABLE) - 1);
    const platform::SzListPtr list = MakeList({"a", "b"});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bit);
        // Each bit starts from empty directories, so the other file's absence is due to this write
        // alone.
        ASSERT_EQ(sim::ClearServices(), "");
        Build("svc", {ServiceBaseJson(), std::nullopt, std::nullopt});
        ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", row.bit, list.Get()), 0);
        EXPECT_EQ(FileDocument(row.file, "svc"), PlainText(row.member));
        const ServiceFile other = row.file == ServiceFile::kOverride ? ServiceFile::kRuntime : ServiceFile::kOverride;
        EXPECT_FALSE(std::filesystem::exists(sim::ServiceFilePath(other, "svc")));
        EXPECT_EQ(KeyList("svc", row.bit), (Strings{"a", "b"}));
    }
}

// A key bit must equal one row's bit exactly. Zero, 3, 512, -1 and an OR of two valid bits are
// refused by both get and set with ERR_BAD_PARAMETER, and set creates no file.
TEST_F(ServiceCfgKeys, KeyBitsMustEqualOneRow) {
    Build("svc", {ServiceBaseJson("yes", R"("required_resource": {"volume": ["v"], "share": ["s"]})"),
                  std::nullopt, std::nullopt});
    const platform::SzListPtr list = MakeList({"x"});
    for (const int bit : {0, 3, 512, -1, SERVICECFG_KEY_VOLUME | SERVICECFG_KEY_CUSTOM}) {
        SCOPED_TRACE(bit);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(KeyList("svc", bit), Strings{"<failed>"});
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", bit, list.Get()), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_FALSE(std::filesystem::exists(sim::ServiceFilePath(ServiceFile::kOverride, "svc")));
        EXPECT_FALSE(std::filesystem::exists(sim::ServiceFilePath(ServiceFile::kRuntime, "svc")));
    }
    // The getter hands back the public table itself; index 9 is its terminating row.
    const SERVICECFG_KEY* table = ZELMIServiceCfgKeyTableGet();
    EXPECT_EQ(table, SERVICECFG_KEY_TABLE);
    EXPECT_EQ(table[9].nKeyBit, 0);
    EXPECT_EQ(table[9].szKey, nullptr);
}

// Custom is the runtime file's top-level list. The base's required_resource.custom is neither read
// nor changed.
TEST_F(ServiceCfgKeys, CustomIsTheTopLevelListNotTheRequiredResourceOne) {
    Build("svc", {ServiceBaseJson("yes", R"("required_resource": {"custom": ["inside"]})"), std::nullopt,
                  R"({"custom": ["top", "vyx-upgrade"]})"});
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_CUSTOM), (Strings{"top", "vyx-upgrade"}));
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"top"}).Get()), 0);
    EXPECT_EQ(FileDocument(ServiceFile::kRuntime, "svc"), PlainText(R"({"custom": ["top"]})"));
    EXPECT_EQ(ReadTextFile(sim::ServiceFilePath(ServiceFile::kBase, "svc")),
              ServiceBaseJson("yes", R"("required_resource": {"custom": ["inside"]})"));
}

// Writing volume replaces the override's non-object required_resource with an object, and
// unrelated members such as keep survive. Writing sysv creates init_job_map, which the merge then
// takes whole in place of the base's.
TEST_F(ServiceCfgKeys, WritingSysvMakesItsParentAndHidesTheBaseUpstart) {
    Build("svc", {ServiceBaseJson(), R"({"required_resource": "not an object", "keep": 1})", std::nullopt});
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_SYSV, MakeList({"s1"}).Get()), 0);
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_VOLUME, MakeList({"v1"}).Get()), 0);
    EXPECT_EQ(FileDocument(ServiceFile::kOverride, "svc"),
              PlainText(R"({"keep": 1, "init_job_map": {"sysv": ["s1"]}, "required_resource": {"volume": ["v1"]}})"));
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_SYSV), Strings{"s1"});
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_UPSTART), Strings{}) << "the override's init_job_map replaces the base's";
}

// An empty list and a null list both remove the key. The emptied init_job_map stays, while the
// top-level request_service goes.
TEST_F(ServiceCfgKeys, AnEmptyListRemovesTheKeyAndKeepsItsParent) {
    Build("svc", {ServiceBaseJson(), R"({"init_job_map": {"sysv": ["s"], "upstart": ["u"]}, "request_service": ["r"]})",
                  std::nullopt});
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_SYSV, MakeList({}).Get()), 0);
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_UPSTART, nullptr), 0);
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_REQUEST_SERVICE, nullptr), 0);
    EXPECT_EQ(FileDocument(ServiceFile::kOverride, "svc"), PlainText(R"({"init_job_map": {}})"));
}

// Get appends to the list's existing items and takes each string only once, so a repeated a, and b
// already present, are dropped. Numbers, null, objects and the string with an embedded zero are
// skipped, but the empty string is kept.
TEST_F(ServiceCfgKeys, GetAppendsEachStringOnceAndSkipsTheRest) {
    Build("svc", {ServiceBaseJson(), std::nullopt,
                  R"({"custom": ["a", "b", "a", 1, null, {"c": "d"}, "x\u0000y", "", "c"]})"});
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_CUSTOM, {"b", "z"}), (Strings{"b", "z", "a", "", "c"}));

    platform::SzListPtr list = MakeList({"held"});
    // The caller owns the returned document and releases it with json_object_put.
    json_object* runtime = ZELMServiceCfgRootObjectGet("svc", SERVICECFG_RUNTIME);
    // The count covers the list's items after appending: held plus a, b, "" and c makes 5. A
    // missing key or a non-array member gives 0, and a null key or null list gives -1.
    EXPECT_EQ(ZELMServiceCfgListGetFromArray(runtime, "custom", list.Address()), 5) << "the list's count";
    EXPECT_EQ(ZELMServiceCfgListGetFromArray(runtime, "missing", list.Address()), 0);
    EXPECT_EQ(ZELMServiceCfgListGetFromArray(runtime, nullptr, list.Address()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(ZELMServiceCfgListGetFromArray(runtime, "custom", &none), -1);
    json_object_put(runtime);
    json_object* notArray = json_tokener_parse(R"({"custom": "a"})");
    EXPECT_EQ(ZELMServiceCfgListGetFromArray(notArray, "custom", list.Address()), 0);
    json_object_put(notArray);
}

// Reading needs a valid base file and writing does not. A non-object required_resource fails a
// volume read with ERR_BAD_SERVICE_CONFIG, while a list absent from the merged document adds
// nothing.
TEST_F(ServiceCfgKeys, ListsFailWithoutAValidBaseOrWithAForeignContainer) {
    Build("nobase", {std::nullopt, R"({"request_service": ["r"]})", std::nullopt});
    EXPECT_EQ(KeyList("nobase", SERVICECFG_KEY_REQUEST_SERVICE), Strings{"<failed>"});
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("nobase", SERVICECFG_KEY_CUSTOM, MakeList({"c"}).Get()), 0)
        << "writing needs no base file";
    EXPECT_EQ(FileDocument(ServiceFile::kRuntime, "nobase"), PlainText(R"({"custom": ["c"]})"));

    Build("svc", {ServiceBaseJson(), R"({"required_resource": 5})", std::nullopt});
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_VOLUME), Strings{"<failed>"});
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_SERVICE_CONFIG);
    EXPECT_EQ(KeyList("svc", SERVICECFG_KEY_REQUIRED_SERVICE), Strings{}) << "a missing list adds nothing";

    KWORCErrSet(ERR_NONE, nullptr, 0);
    EXPECT_EQ(ZELMServiceCfgConfigInfoGet(nullptr, SERVICECFG_KEY_VOLUME, nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

// A runtime file that is not JSON is replaced on write. An override holding an array makes a later
// write fail with a log line, and no override file is left.
TEST_F(ServiceCfgKeys, SetReplacesAnOverlayThatWasNoObjectOrNotJson) {
    Build("svc", {std::nullopt, "[1, 2]", "{ broken"});
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"c"}).Get()), 0);
    EXPECT_EQ(FileDocument(ServiceFile::kRuntime, "svc"), PlainText(R"({"custom": ["c"]})"));
    EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_VOLUME, MakeList({"v"}).Get()), -1)
        << "the array is removed on reading, and the write gives up";
    EXPECT_TRUE(SyslogContains("Failed to get json object for set service config info"));
    EXPECT_FALSE(std::filesystem::exists(sim::ServiceFilePath(ServiceFile::kOverride, "svc")));
}

// Values come from the merged document, with the override over the base. Found strings return 1,
// cut to size minus one characters, so abcdefgh at size 5 becomes abcd. An absent key returns 0
// and leaves the output alone. A number, an object or a string with an embedded zero gives -1 with
// ERR_BAD_SERVICE_CONFIG.
TEST_F(ServiceCfgKeys, StringValuesOfTheMergedConfiguration) {
    Build("svc", {ServiceBaseJson("yes", R"("text": "base", "number": 5, "nul": "a\u0000b", "long": "abcdefgh")"),
                  R"({"text": "override"})", std::nullopt});
    struct Case {
        const char* key;
        int size;
        int result;
        const char* out;
        int code;
    } const cases[] = {
        {"text", 32, 1, "override", ERR_NONE},
        {"long", 5, 1, "abcd", ERR_NONE},
        {"absent", 32, 0, "unchanged", ERR_NONE},
        {"number", 32, -1, "unchanged", ERR_BAD_SERVICE_CONFIG},
        {"nul", 32, -1, "unchanged", ERR_BAD_SERVICE_CONFIG},
        {"init_job_map", 32, -1, "unchanged", ERR_BAD_SERVICE_CONFIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The marker shows whether the call wrote to the output at all.
        char out[32] = "unchanged";
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(ZELMServiceCfgStringValueGet("svc", c.key, out, c.size), c.result);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(KWORCErrGet(), c.code);
    }
    char out[8];
    // A service with no base file fails, and size 0 fails with ERR_BAD_PARAMETER.
    EXPECT_EQ(ZELMServiceCfgStringValueGet("nobase", "text", out, sizeof out), -1);
    EXPECT_EQ(ZELMServiceCfgStringValueGet("svc", "text", out, 0), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace
