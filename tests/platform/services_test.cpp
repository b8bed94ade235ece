// Services as a whole: which exist (and invalid base files moved aside),
// whether one belongs to a package, and its run key.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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
using zelm::test::ReadTextFile;
using zelm::test::ServiceCfgTest;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

using Strings = std::vector<std::string>;

class Services : public ServiceCfgTest {};

// Enumeration order is not defined, so results and expectations are both sorted before comparing.
Strings Sorted(Strings items) {
    std::sort(items.begin(), items.end());
    return items;
}

// Any enumerator with this signature can be passed. A nonzero return becomes the single item
// "<failed>", so a failure cannot look like an empty list.
Strings Enumerated(int (*enumerate)(KWORSZLIST**)) {
    platform::SzListPtr list(KWORCSzListAlloc(0));
    if (enumerate(list.Address()) != 0) return {"<failed>"};
    return Sorted(Items(list.Get()));
}

std::string BaseDirFile(const std::string& name) {
    return std::string(SERVICECFG_BASE_DIR) + "/" + name;
}

TEST_F(Services, EnumerationListsValidBaseFilesAndMovesInvalidOnesOnce) {
    // Paths get 254 characters: a 216-character name (and ".cfg") still
    // fits below "error/", a 222-character one only fits the path itself.
    const std::string fits(216, 'f'), targetTooLong(222, 't'), pathTooLong(223, 'p');
    // The base directory is 27 characters long, so 27 + 1 + 222 + 4 = 254. A 223-character name
    // makes 255, and under the 33-character error directory a 216-character name gives 33 + 1 +
    // 216 + 4 = 254.
    ASSERT_EQ(BaseDirFile(targetTooLong + ".cfg").size(), 254u);
    ASSERT_EQ((std::string(SERVICECFG_ERROR_DIR) + "/" + fits + ".cfg").size(), 254u);
    const std::string valid = ServiceBaseJson();
    // The empty name "" produces a file called ".cfg", and it still counts as a service.
    for (const std::string& name : {std::string("a"), std::string("b"), std::string(""), fits, targetTooLong, pathTooLong}) {
        WriteTextFile(BaseDirFile(name + ".cfg"), valid);
    }
    // Entries without a trailing ".cfg", and a directory that has one, are never listed.
    WriteTextFile(BaseDirFile("notes.txt"), valid);
    WriteTextFile(BaseDirFile("c.cfg.bak"), valid);
    std::filesystem::create_directories(BaseDirFile("sub.cfg"));
    // One file holds an array root and the other is missing init_job_map. Both break the base
    // rules.
    WriteTextFile(BaseDirFile("bad1.cfg"), "[]");
    WriteTextFile(BaseDirFile("bad2.cfg"), R"({"auto_start": "yes"})");
    // A file that cannot be read is left alone: /proc/self/mem fails reads at offset 0.
    WriteTextFile(BaseDirFile("unreadable.cfg"), "");
    // The bind mount makes the file fail every read while it still exists in the directory.
    ASSERT_EQ(mount("/proc/self/mem", BaseDirFile("unreadable.cfg").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);

    const Strings paths = Enumerated(ZELMServiceCfgEnum);
    // Only readable, valid .cfg files whose move-aside target would also fit are returned. The
    // 222-character name has a valid path, yet it is skipped.
    EXPECT_EQ(paths, Sorted({BaseDirFile(".cfg"), BaseDirFile("a.cfg"), BaseDirFile("b.cfg"), BaseDirFile(fits + ".cfg")}));
    EXPECT_TRUE(SyslogContains("Skip service config [" + targetTooLong + ".cfg]: path too long"));
    EXPECT_TRUE(SyslogContains("Skip service config [" + pathTooLong + ".cfg]: path too long"));
    EXPECT_TRUE(std::filesystem::exists(BaseDirFile(targetTooLong + ".cfg"))) << "skipped, not moved";

    for (const char* bad : {"bad1.cfg", "bad2.cfg"}) {
        EXPECT_FALSE(std::filesystem::exists(BaseDirFile(bad))) << bad;
        // Invalid files are moved into the error directory under their own names.
        EXPECT_TRUE(std::filesystem::exists(std::string(SERVICECFG_ERROR_DIR) + "/" + bad)) << bad;
    }
    EXPECT_TRUE(std::filesystem::exists(BaseDirFile("unreadable.cfg")));
    // Moving the second invalid file tries to make the error directory again. It logs that failure
    // and still goes on to move the file.
    EXPECT_TRUE(SyslogContains("Failed to mkdir [/usr/zelm/etc/zelmservice.d/error] errno=17/"))
        << "the second move finds the folder made";
    // The error directory is created with mode 0755.
    EXPECT_EQ(std::filesystem::status(SERVICECFG_ERROR_DIR).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));

    zelm::test::ClearCapturedSyslog();
    // ZELMServiceEnum returns bare names, without the directory or the ".cfg" suffix, and includes
    // the empty name.
    EXPECT_EQ(Enumerated(ZELMServiceEnum), Sorted({"", "a", "b", fits}));
    // The invalid files were moved by the first pass, so a second pass has nothing to move or
    // make.
    EXPECT_FALSE(SyslogContains("Failed to m")) << "nothing is left to move";
    umount2(BaseDirFile("unreadable.cfg").c_str(), MNT_DETACH);
}

TEST_F(Services, EnumerationNeedsAListAndItsDirectory) {
    KWORSZLIST* none = nullptr;
    EXPECT_EQ(ZELMServiceCfgEnum(nullptr), -1);
    // A pointer to a null list is refused the same way as a null pointer.
    EXPECT_EQ(ZELMServiceEnum(&none), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // Without the base directory, both enumerators fail instead of returning an empty list.
    std::filesystem::remove_all(SERVICECFG_BASE_DIR);
    EXPECT_EQ(Enumerated(ZELMServiceEnum), Strings{"<failed>"});
    EXPECT_EQ(Enumerated(ZELMServiceCfgEnum), Strings{"<failed>"});
}

TEST_F(Services, RunKeyFromAutoStartAndPause) {
    struct Case {
        const char* autoStart;               // JSON value
        std::optional<std::string> pause;    // JSON value, none: absent
        // result is the return value, state is the run key written on success, and code is the
        // expected error after the call.
        int result;
        int state;
        int code;
    } const cases[] = {
        {R"("YES")", std::nullopt, 0, SERVICECFG_RUNKEY_ENABLED, ERR_NONE},
        {R"("yes")", R"("no")", 0, SERVICECFG_RUNKEY_ENABLED, ERR_NONE},
        {R"("Yes")", R"("yes")", 0, SERVICECFG_RUNKEY_PAUSED, ERR_NONE},
        {R"("yes")", R"("YES")", 0, SERVICECFG_RUNKEY_PAUSED, ERR_NONE},
        {R"("no")", std::nullopt, 0, SERVICECFG_RUNKEY_DISABLED, ERR_NONE},
        {R"("No")", R"("yes")", 0, SERVICECFG_RUNKEY_DISABLED, ERR_NONE},
        {R"("pause")", std::nullopt, 0, SERVICECFG_RUNKEY_PAUSED, ERR_NONE},
        {R"("PAUSED")", std::nullopt, 0, SERVICECFG_RUNKEY_PAUSED, ERR_NONE},  // five letters count
        {R"("yesss")", std::nullopt, -1, 0, ERR_BAD_SERVICE_CONFIG},
        {R"("maybe")", std::nullopt, -1, 0, ERR_BAD_SERVICE_CONFIG},
        {R"("")", std::nullopt, -1, 0, ERR_BAD_SERVICE_CONFIG},
        {R"("yes")", "1", -1, 0, ERR_BAD_SERVICE_CONFIG},
    };
    // Read together, the rows show that auto_start is compared without case, that pause "yes" in
    // any case only pauses a "yes" service, and that auto_start "pause" or "PAUSED" alone gives a
    // paused key.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.autoStart << " / " << c.pause.value_or("absent"));
        // The base always has the required members. The pause member is added only when the row
        // gives a value.
        const std::string base =
            std::string(R"({"auto_start": )") + c.autoStart + R"(, "init_job_map": {"upstart": ["j"]})" +
            (c.pause ? R"(, "pause": )" + *c.pause : "") + "}";
        Build("svc", {base, std::nullopt, std::nullopt});
        KWORCErrSet(ERR_NONE, nullptr, 0);
        // The state starts at 0, and failing rows expect it to stay 0.
        int state = 0;
        EXPECT_EQ(ZELMServiceCfgServiceRunkeyGet("svc", &state), c.result);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(KWORCErrGet(), c.code);
        // A paused service still counts as enabled, and a run-key failure counts as not enabled.
        EXPECT_EQ(ZELMServiceIsEnabled("svc"), c.state == SERVICECFG_RUNKEY_ENABLED || c.state == SERVICECFG_RUNKEY_PAUSED);
    }
    // A later file decides: the runtime file pauses what the base enables,
    // and a number there makes the run key unreadable.
    Build("svc", {ServiceBaseJson("no"), R"({"auto_start": "yes"})", R"({"pause": "yes"})"});
    int state = 0;
    EXPECT_EQ(ZELMServiceCfgServiceRunkeyGet("svc", &state), 0);
    EXPECT_EQ(state, SERVICECFG_RUNKEY_PAUSED);
    // A number in the override breaks the merged auto_start even though the base is valid.
    Build("svc", {ServiceBaseJson("no"), R"({"auto_start": 1})", std::nullopt});
    EXPECT_EQ(ZELMServiceCfgServiceRunkeyGet("svc", &state), -1);
}

TEST_F(Services, PredicatesFoldEveryFailureIntoNo) {
    // ServiceBaseJson("pause") sets auto_start to "pause", which the predicate treats as enabled.
    Build("paused", {ServiceBaseJson("pause"), std::nullopt, std::nullopt});
    EXPECT_EQ(ZELMServiceIsEnabled("paused"), 1);
    // Overlays alone do not make a service, so both predicates answer 0 even though the override
    // says yes.
    Build("nobase", {std::nullopt, R"({"auto_start": "yes", "is_package": "yes"})", std::nullopt});
    EXPECT_EQ(ZELMServiceIsEnabled("nobase"), 0);
    EXPECT_EQ(ZELMServiceIsPackage("nobase"), 0);
    // A base that fails the rules makes IsEnabled answer 0 instead of an error value.
    Build("bad", {R"({"auto_start": "yes"})", std::nullopt, std::nullopt});
    EXPECT_EQ(ZELMServiceIsEnabled("bad"), 0);

    int state = 0;
    EXPECT_EQ(ZELMServiceCfgServiceRunkeyGet("paused", nullptr), -1);
    EXPECT_EQ(ZELMServiceCfgServiceRunkeyGet(nullptr, &state), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // For a null name, each predicate must return 0, set ERR_BAD_PARAMETER and log the argument
    // check.
    for (const auto predicate : {ZELMServiceIsEnabled, ZELMServiceIsPackage}) {
        zelm::test::ClearCapturedSyslog();
        KWORCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(predicate(nullptr), 0);
        EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
        EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != szService)=[0]"));
    }
}

TEST_F(Services, APackageServiceSaysExactlyYes) {
    const struct {
        const char* member;  // base members after the required ones
        // Override file contents. nullptr means there is no override file.
        const char* overrides;
        int package;
    } cases[] = {
        {R"("is_package": "yes")", nullptr, 1},
        {R"("is_package": "Yes")", nullptr, 0},
        {R"("is_package": "YES")", nullptr, 0},
        {R"("is_package": "yes ")", nullptr, 0},
        {R"("is_package": true)", nullptr, 0},
        {R"("other": "yes")", nullptr, 0},
        {R"("is_package": "no")", R"({"is_package": "yes"})", 1},
        {R"("is_package": "yes")", R"({"is_package": "no"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Build("svc", {ServiceBaseJson("yes", c.member),
                      c.overrides ? std::optional<std::string>(c.overrides) : std::nullopt, std::nullopt});
        // Only the exact lowercase string "yes" in the merged object counts, and an override value
        // decides over the base.
        EXPECT_EQ(ZELMServiceIsPackage("svc"), c.package);
    }
}

}  // namespace
