// Reading service descriptions: the rule check of base files, how override
// and runtime files are read and merged over the base, paths of the three
// files, and names that would leave their directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/servicecfg.h"
#include "servicecfg_fixture.h"
#include "support/sim.h"

namespace {

using platform::JsonPtr;
using sim::ServiceBaseJson;
using sim::ServiceFile;
using zelm::test::Plain;
using zelm::test::PlainOwned;
using zelm::test::PlainText;
using zelm::test::ReadTextFile;
using zelm::test::ServiceCfgTest;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

class ServiceCfgRead : public ServiceCfgTest {};

struct ValidateCase {
    const char* name;
    std::string content;
    int code;             // ERR_NONE: the file is valid
    const char* logged;   // the rule's message, "%s" standing for the file's path
};

// Each row overwrites the same file, clears the error code and the captured syslog, and then
// checks the return value, the code and, for rows that give one, the logged message. The rule rows
// name the offending member in brackets, while the root and parse rows name the file's path.
TEST_F(ServiceCfgRead, ValidateChecksTheRulesInOrderAndStopsAtTheFirstFailure) {
    const std::string path = "/tmp/validate.cfg";
    // Rows with a message but no member in brackets fail before any member is checked. The "first
    // failure only" row breaks two members, but only the message for service_name is expected.
    const ValidateCase cases[] = {
        {"minimal", ServiceBaseJson(), ERR_NONE, nullptr},
        {"no required_resource", ServiceBaseJson("no"), ERR_NONE, nullptr},
        {"full resources", ServiceBaseJson("yes", R"("required_resource": {"volume": ["v"], "share": ["s"]})"), ERR_NONE,
         nullptr},
        {"auto_start a number", R"({"auto_start": 1, "init_job_map": {"upstart": ["j"]}})", ERR_BAD_SERVICE_CONFIG,
         "[auto_start] json type is not correct"},
        {"upstart empty", R"({"auto_start": "yes", "init_job_map": {"upstart": []}})", ERR_BAD_SERVICE_CONFIG,
         "[upstart] json array is empty"},
        {"required_resource a string", ServiceBaseJson("yes", R"("required_resource": "vol")"), ERR_BAD_SERVICE_CONFIG,
         "[required_resource] is not a json type object"},
        {"array root", "[1, 2]", ERR_BAD_SERVICE_CONFIG, "[%s] is not a json type object"},
        {"auto_start missing", R"({"init_job_map": {"upstart": ["j"]}})", ERR_BAD_SERVICE_CONFIG,
         "required key [auto_start] not exist"},
        {"init_job_map missing", R"({"auto_start": "yes"})", ERR_BAD_SERVICE_CONFIG,
         "required key [init_job_map] not exist"},
        {"an optional string of another type", ServiceBaseJson("yes", R"("display_name": ["x"])"),
         ERR_BAD_SERVICE_CONFIG, "[display_name] json type is not correct"},
        {"optional member present as null", R"({"auto_start": "yes", "init_job_map": {"upstart": ["j"], "sysv": null}})",
         ERR_BAD_SERVICE_CONFIG, "[sysv] json type is not correct"},
        {"first failure only", R"({"service_name": 1, "auto_start": 2})", ERR_BAD_SERVICE_CONFIG,
         "[service_name] json type is not correct"},
        {"not JSON", "{\"auto_start\": ", ERR_BAD_SERVICE_CONFIG, "[%s] is not a json format file."},
        {"empty file", "", ERR_BAD_SERVICE_CONFIG, "[%s] is not a json format file."},
    };
    // The rows share one path, so the order of the rows does not matter: each row starts from a
    // freshly written file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(path, c.content);
        // Resetting to ERR_NONE before each call means a valid row proves that the validator sets
        // no code. Without the reset, the previous row's code would still be there.
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // Clearing the syslog keeps an earlier row's message from satisfying this row's
        // SyslogContains.
        zelm::test::ClearCapturedSyslog();
        // The return value only says pass or fail: 0 for ERR_NONE and -1 otherwise. The reason is
        // read from KWORCErrGet.
        EXPECT_EQ(ZELMServiceCfgValidate(path.c_str()), c.code == ERR_NONE ? 0 : -1);
        EXPECT_EQ(KWORCErrGet(), c.code);
        // Rows whose logged is nullptr are the valid ones, so they have no log lines to check.
        if (c.logged == nullptr) continue;
        std::string logged = c.logged;
        // Only the first "%s" is replaced. For example, "[%s] is not a json type object" becomes
        // "[/tmp/validate.cfg] is not a json type object".
        if (const size_t at = logged.find("%s"); at != std::string::npos) logged.replace(at, 2, path);
        EXPECT_TRUE(SyslogContains("servicecfg_validate:")) << "lines carry the source name";
        EXPECT_TRUE(SyslogContains(logged)) << logged;
        // A parse failure logs only its own line. Rule and root-type failures also log a summary
        // line that names the path.
        if (c.code == ERR_BAD_SERVICE_CONFIG && std::string(c.name) != "not JSON" && std::string(c.name) != "empty file") {
            EXPECT_TRUE(SyslogContains("[" + path + "] CheckFromat failed"));
        }
    }
}

// There are three ways to fail before any rule is checked. A missing path gives
// ERR_FILE_NOT_FOUND, a directory gives ERR_SYSCALL_FAILED, and a null path gives
// ERR_BAD_PARAMETER. Only the null path is logged.
TEST_F(ServiceCfgRead, ValidateTellsUnreadableFilesFromInvalidOnes) {
    EXPECT_EQ(ZELMServiceCfgValidate("/tmp/none.cfg"), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_FILE_NOT_FOUND);
    // A directory with a .cfg name exists, so this case is not "not found". It still cannot be
    // read as a file.
    std::filesystem::create_directories("/tmp/adir.cfg");
    EXPECT_EQ(ZELMServiceCfgValidate("/tmp/adir.cfg"), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_SYSCALL_FAILED);
    EXPECT_TRUE(zelm::test::CapturedSyslog().empty()) << "unreadable files are not logged";
    EXPECT_EQ(ZELMServiceCfgValidate(nullptr), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(SyslogContains("Bad Parameters."));
}

// Override and runtime files read as json-c's own reader reads them: an
// object as it is, anything json-c cannot read as {} (the file stays), any
// other JSON value removes the file.
TEST_F(ServiceCfgRead, OverlayFilesReadAsJsonCReadsThem) {
    // The test does not label which content lands in which branch. json_object_from_file decides
    // that for each string below. The string with an embedded NUL is built with an explicit length
    // of 13 (8 characters of object, the NUL and "junk"), so all 13 bytes reach the file.
    const std::string contents[] = {
        R"({"a": "b"})", "  {\"a\": [1, 2]}  trailing", "{", "", "true", "null", "12", "[1]",
        "\"text\"", "{\"a\": 1} {\"b\": 2}", std::string("{\"a\": 1}\0junk", 13), "\xff\xfe{}",
    };
    // Override and runtime files must behave alike, so every content is tried under both types.
    for (const int type : {SERVICECFG_OVERRIDE, SERVICECFG_RUNTIME}) {
        for (const std::string& content : contents) {
            SCOPED_TRACE(testing::Message() << "type " << type << ": " << content);
            const std::string path = PathOf(static_cast<ServiceFile>(type), "svc");
            WriteTextFile(path, content);
            // The reference read has to come before the read under test, because that read can
            // delete the file.
            const std::string byJsonC = PlainOwned(json_object_from_file(path.c_str()));
            const std::string read = PlainOwned(ZELMServiceCfgRootObjectGet("svc", type));
            // Here json-c returned nothing, so the reader must yield an empty object.
            if (byJsonC == "NULL") {
                EXPECT_EQ(read, "{}");
                EXPECT_EQ(ReadTextFile(path), content) << "a file json-c cannot read stays";
            } else if (byJsonC.front() == '{') {
                EXPECT_EQ(read, byJsonC);
            } else {
                EXPECT_EQ(read, "NULL");
                EXPECT_FALSE(std::filesystem::exists(path)) << "JSON other than an object is removed";
                // The log line carries the type as a number and the full path of the removed file.
                EXPECT_TRUE(SyslogContains("Incorrect object format on service [svc] type [" + std::to_string(type) +
                                           "] config, remove file [" + path + "]"));
            }
        }
    }
    // A missing overlay file reads as an empty object. The next check shows that the read does not
    // create the file.
    EXPECT_EQ(PlainOwned(ZELMServiceCfgRootObjectGet("absent", SERVICECFG_OVERRIDE)), "{}") << "a missing file is {}";
    EXPECT_FALSE(std::filesystem::exists(PathOf(ServiceFile::kOverride, "absent")));
}

TEST_F(ServiceCfgRead, BaseFileMustExistHoldAnObjectAndPassTheRules) {
    // Build takes the base, override and runtime contents in that order, and std::nullopt leaves
    // that file out.
    Build("good", {ServiceBaseJson(), std::nullopt, std::nullopt});
    // PlainText renders the source text the same way PlainOwned renders the read object, so
    // formatting differences do not count.
    EXPECT_EQ(PlainOwned(ZELMServiceCfgRootObjectGet("good", SERVICECFG_BASE)), PlainText(ServiceBaseJson()));

    struct Case {
        const char* name;
        std::string content;
        const char* logged;
    } const cases[] = {
        {"array", "[1]", "Incorrect object format on service [bad]"},
        {"broken", "{", "Failed to validate service file [/usr/zelm/etc/zelmservice.d/bad.cfg]"},
        {"rules", R"({"auto_start": "yes"})", "Failed to validate service file [/usr/zelm/etc/zelmservice.d/bad.cfg]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same service name is rebuilt for every case, so each read sees only that case's base
        // file.
        Build("bad", {c.content, std::nullopt, std::nullopt});
        EXPECT_EQ(PlainOwned(ZELMServiceCfgRootObjectGet("bad", SERVICECFG_BASE)), "NULL");
        // An array base is reported as a format error. A broken file and a rule failure both fall
        // under the validation-failed message with the path.
        EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
        EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kBase, "bad")), c.content) << "base files are never removed";
    }

    // Overlays do not make a service: without a base file there is no configuration.
    Build("nobase", {std::nullopt, R"({"auto_start": "yes"})", R"({"x": "y"})"});
    // A merged read starts from the base. Without a base it returns null even though both overlays
    // exist and are objects.
    EXPECT_EQ(PlainOwned(ZELMServiceCfgMergedObjectGet("nobase")), "NULL");
    EXPECT_TRUE(SyslogContains("service config for service [nobase] is not exist"));
    std::filesystem::create_directories(PathOf(ServiceFile::kBase, "dir"));
    // A directory with the base file's name is not read as a configuration.
    EXPECT_EQ(PlainOwned(ZELMServiceCfgRootObjectGet("dir", SERVICECFG_BASE)), "NULL") << "a directory is no base file";
}

TEST_F(ServiceCfgRead, MergeReplacesTopLevelMembersWholeRuntimeOverOverride) {
    // Each level sets some members: the base sets x, y and z plus a two-list required_resource,
    // the override sets required_resource, x and y, and the runtime sets x and extra.
    Build("svc", {ServiceBaseJson("yes", R"("required_resource": {"volume": ["v1"], "share": ["s1"]},
                                          "x": "base", "y": "base", "z": "base")"),
                  R"({"required_resource": {"volume": ["v2"]}, "x": "override", "y": "override"})",
                  R"({"x": "runtime", "extra": ["e"]})"});
    JsonPtr merged(ZELMServiceCfgMergedObjectGet("svc"));
    ASSERT_TRUE(merged);
    // The lambda returns "<missing>" for an absent key, so a dropped member fails visibly instead
    // of comparing equal to an empty rendering.
    const auto member = [&](const char* key) {
        json_object* value = nullptr;
        return json_object_object_get_ex(merged.get(), key, &value) ? Plain(value) : "<missing>";
    };
    EXPECT_EQ(member("required_resource"), PlainText(R"({"volume": ["v2"]})")) << "the base's share is hidden";
    // x is set by all three files, and the runtime value wins over both the override and the base.
    EXPECT_EQ(member("x"), "\"runtime\"");
    EXPECT_EQ(member("y"), "\"override\"");
    // z appears only in the base, so it passes through both overlays untouched.
    EXPECT_EQ(member("z"), "\"base\"");
    EXPECT_EQ(member("extra"), PlainText(R"(["e"])"));
    // auto_start comes from ServiceBaseJson("yes", ...) and no overlay sets it.
    EXPECT_EQ(member("auto_start"), "\"yes\"");
}

TEST_F(ServiceCfgRead, OverlaysThatAreNoObjectsAreSkippedOrRemoved) {
    const std::string base = ServiceBaseJson("yes", R"("x": "base")");
    // The override is a JSON array and the runtime file cannot be parsed, so the merge should see
    // no overlay content at all.
    Build("svc", {base, "[\"not\", \"an object\"]", "{ broken"});
    // The merged result must equal the base alone. The removed array contributes nothing, and the
    // broken runtime file reads as an empty object.
    EXPECT_EQ(PlainOwned(ZELMServiceCfgMergedObjectGet("svc")), PlainText(base));
    EXPECT_FALSE(std::filesystem::exists(PathOf(ServiceFile::kOverride, "svc"))) << "the array is removed";
    EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kRuntime, "svc")), "{ broken") << "the broken file is kept";
}

TEST_F(ServiceCfgRead, ObjectMergeNeedsTwoObjects) {
    JsonPtr base(json_tokener_parse(R"({"a": 1, "b": [2]})"));
    JsonPtr overlay(json_tokener_parse(R"({"b": {"c": 3}, "d": null})"));
    // The first argument is the source and the second is the destination that receives its
    // members.
    ZELMIServiceCfgObjectMerge(overlay.get(), base.get());
    // A JSON null in the overlay is copied in as a member with a null value. It does not delete a
    // key from the destination.
    EXPECT_EQ(Plain(base.get()), PlainText(R"({"a": 1, "b": {"c": 3}, "d": null})"));
    // Dropping the test's overlay reference before checking base shows that base does not depend
    // on the overlay staying alive.
    overlay.reset();
    EXPECT_EQ(Plain(base.get()), PlainText(R"({"a": 1, "b": {"c": 3}, "d": null})")) << "values shared, not moved";

    // Each of the next four calls has a non-object side, a null source or the same object on both
    // sides. The checks after them require that neither argument changed.
    JsonPtr array(json_tokener_parse("[1]"));
    ZELMIServiceCfgObjectMerge(array.get(), base.get());
    ZELMIServiceCfgObjectMerge(base.get(), array.get());
    ZELMIServiceCfgObjectMerge(nullptr, base.get());
    ZELMIServiceCfgObjectMerge(base.get(), base.get());
    EXPECT_EQ(Plain(base.get()), PlainText(R"({"a": 1, "b": {"c": 3}, "d": null})"));
    EXPECT_EQ(Plain(array.get()), "[1]");
}

TEST_F(ServiceCfgRead, ConfigPathGetNamesTheFileOrFailsWhole) {
    // 64 bytes is enough for every path built here except in the deliberately tight checks.
    char path[64];
    ASSERT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_RUNTIME, "svc", path, sizeof path), 0);
    EXPECT_STREQ(path, "/run/zelmservice/service/svc.cfg");
    ASSERT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_OVERRIDE, "svc", path, sizeof path), 0);
    EXPECT_STREQ(path, "/usr/zelm/etc/zelmservice.override/svc.cfg");
    // The name is only checked for leaving its directory, so an empty name builds
    // "/usr/zelm/etc/zelmservice.d/.cfg".
    ASSERT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_BASE, "", path, sizeof path), 0) << "an empty name is a service";
    EXPECT_STREQ(path, "/usr/zelm/etc/zelmservice.d/.cfg");

    // The exact path has 32 characters, so 33 bytes hold it with its terminator. The assertion
    // keeps the arithmetic honest if the string changes.
    const std::string exact = "/run/zelmservice/service/svc.cfg";
    char fits[33];
    ASSERT_EQ(sizeof fits, exact.size() + 1);
    EXPECT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_RUNTIME, "svc", fits, sizeof fits), 0);
    EXPECT_EQ(fits, exact);
    // Passing a size one byte short (32) makes the terminator not fit. The call fails whole
    // instead of writing a shortened path.
    EXPECT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_RUNTIME, "svc", fits, sizeof fits - 1), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(fits, "") << "a cut path would name another file";

    // Type 3 is refused like any other bad argument, but it leaves no syslog line.
    EXPECT_EQ(ZELMServiceCfgConfigPathGet(3, "svc", path, sizeof path), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(zelm::test::CapturedSyslog().empty()) << "an unknown type is not logged";

    // Each row breaks one argument. The condition field is the text that the argument check prints
    // between parentheses.
    const struct {
        const char* serv;
        char* out;
        int size;
        const char* condition;
    } refused[] = {
        {nullptr, path, 64, "((void *)0) != szServ"},
        {"svc", nullptr, 64, "((void *)0) != szPath"},
        {"svc", path, 0, "0 < cbPath"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.condition);
        EXPECT_EQ(ZELMServiceCfgConfigPathGet(SERVICECFG_BASE, r.serv, r.out, r.size), -1);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        // The logged line has the form "Invaild Argument (<condition>)=[0]", with the condition
        // text exactly as listed in the row.
        EXPECT_TRUE(SyslogContains(std::string("Invaild Argument (") + r.condition + ")=[0]"));
    }
}

// "../x" of the override directory is /usr/zelm/etc/x.cfg: a decoy there
// holding an array would be removed by a read and replaced by a write.
TEST_F(ServiceCfgRead, NamesThatLeaveTheirDirectoryAreRefusedAndTouchNothing) {
    // The decoy sits one directory above the override directory, so "../x" resolved under that
    // directory would reach it.
    const std::string decoy = "/usr/zelm/etc/x.cfg";
    // The names are "a/b", "..", "../x" and "x/../../x": each contains a slash or is the parent
    // entry.
    for (const char* name : {"a/b", "..", "../x", "x/../../x"}) {
        SCOPED_TRACE(name);
        // Rewriting the decoy and clearing the syslog every round keeps one name's outcome from
        // masking another's.
        WriteTextFile(decoy, "[\"decoy\"]");
        zelm::test::ClearCapturedSyslog();
        // The buffer starts non-empty, so the check that it is "" afterwards proves that a refusal
        // clears it.
        char path[256] = "untouched";
        platform::SzListPtr list(KWORCSzListAlloc(0));
        // After checking the failure and ERR_BAD_PARAMETER, the error is reset, so each later call
        // must set the code itself.
        const auto refused = [&](bool failed) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
            KWORCErrSet(ERR_NONE, nullptr, 0);
        };
        refused(ZELMServiceCfgConfigPathGet(SERVICECFG_OVERRIDE, name, path, sizeof path) == -1);
        EXPECT_STREQ(path, "");
        refused(ZELMServiceCfgRootObjectGet(name, SERVICECFG_OVERRIDE) == nullptr);
        refused(ZELMServiceCfgMergedObjectGet(name) == nullptr);
        refused(ZELMServiceCfgConfigInfoGet(name, SERVICECFG_KEY_VOLUME, list.Address()) == -1);
        refused(ZELMServiceCfgConfigInfoSet(name, SERVICECFG_KEY_VOLUME, list.Get()) == -1);
        refused(ZELMServiceCfgStringValueGet(name, "auto_start", path, sizeof path) == -1);
        JsonPtr object(json_object_new_object());
        refused(ZELMServiceCfgRootObjectSetByType(name, object.get(), SERVICECFG_OVERRIDE) == -1);
        // The predicates return 0 for a refused name, so they cannot tell a refusal from a real
        // "no". The error code is what tells them apart.
        refused(ZELMServiceIsPackage(name) == 0);
        refused(ZELMServiceIsEnabled(name) == 0);
        int state = 0;
        refused(ZELMServiceCfgServiceRunkeyGet(name, &state) == -1);
        // An intact decoy proves that no read removed it and no write replaced it, for every entry
        // point above.
        EXPECT_EQ(ReadTextFile(decoy), "[\"decoy\"]");
        EXPECT_TRUE(SyslogContains("Invaild Argument ("));
    }
}

}  // namespace
