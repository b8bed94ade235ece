// Rewriting a service file: json-c's pretty bytes, mode 0644 and the
// writer's owner whatever the old file had, and full disks or read-only
// directories that leave the old file byte-exact with no temporary beside it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/servicecfg.h"
#include "servicecfg_fixture.h"
#include "support/sim.h"
#include "support/szlist_items.h"

namespace {

using platform::JsonPtr;
using sim::ServiceBaseJson;
using sim::ServiceFile;
using zelm::test::MakeList;
using zelm::test::ReadTextFile;
using zelm::test::ServiceCfgTest;
using zelm::test::SyslogContains;
using zelm::test::WriteTextFile;

// The fixture records every mount it makes so that TearDown can detach them, even when a test
// fails partway.
class ServiceCfgWrite : public ServiceCfgTest {
protected:
    void TearDown() override {
        // MNT_DETACH unmounts lazily, so a mount still in use does not block cleanup. Mounts are
        // detached in the order they were made.
        for (const std::string& mount : mounts_) umount2(mount.c_str(), MNT_DETACH);
    }

    void Mount(const char* source, const std::string& target, const char* type, unsigned long flags,
               const char* options = nullptr) {
        // The target is recorded only after mount succeeds. A failed ASSERT returns before
        // push_back.
        ASSERT_EQ(mount(source, target.c_str(), type, flags, options), 0) << target << ": " << std::strerror(errno);
        mounts_.push_back(target);
    }

    // The sorted directory listing lets a test compare the full set of names, which shows that no
    // temporary file was left beside the target.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::vector<std::string> mounts_;
};

TEST_F(ServiceCfgWrite, WritesJsonCsPrettyBytesWithMode0644AndTheWritersOwner) {
    const std::string path = PathOf(ServiceFile::kOverride, "svc");
    Build("svc", {ServiceBaseJson(), R"({"keep": {"a": [1, "two", null]}, "text": "x\"y"})", std::nullopt});
    // The old file is given a foreign owner and mode 0600 so the test can show that the rewrite
    // keeps neither of them.
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Under umask 077 a freshly created file would not get 0644. The later mode check therefore
    // shows that the mode is set regardless of the umask.
    const mode_t oldMask = umask(077);
    // The result is stored first so that the umask is restored even if the call fails. Only then
    // is the result asserted.
    const int result = ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_VOLUME, MakeList({"v1", "v/2"}).Get());
    umask(oldMask);
    ASSERT_EQ(result, 0);

    // The existing members keep their values, and required_resource is added with only the volume
    // list written by the call.
    JsonPtr expected(json_tokener_parse(
        R"({"keep": {"a": [1, "two", null]}, "text": "x\"y", "required_resource": {"volume": ["v1", "v/2"]}})"));
    EXPECT_EQ(ReadTextFile(path), json_object_to_json_string_ext(expected.get(), JSON_C_TO_STRING_PRETTY));
    // The reference file is written by json-c's own file writer, so the bytes are compared both to
    // the string rendering and to what json-c puts on disk.
    ASSERT_EQ(json_object_to_file_ext("/tmp/reference.cfg", expected.get(), JSON_C_TO_STRING_PRETTY), 0);
    EXPECT_EQ(ReadTextFile(path), ReadTextFile("/tmp/reference.cfg"));

    struct stat st = {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_gid, getegid());
    // The only entry left in the override directory is svc.cfg, so no temporary file remains.
    EXPECT_EQ(Names(SERVICECFG_OVERRIDE_DIR), std::vector<std::string>{"svc.cfg"});
}

TEST_F(ServiceCfgWrite, AFullDiskLeavesTheOldFileAndNoTemporary) {
    // A 64 KiB tmpfs over the runtime directory lets the test fill the disk quickly.
    Mount("tmpfs", SERVICECFG_RUNTIME_DIR, "tmpfs", 0, "size=64k");
    const std::string old = R"({"custom": ["old"]})";
    Build("svc", {ServiceBaseJson(), std::nullopt, old});
    {
        // 4096-byte blocks are written until one fails. Flushing each block makes the failure
        // surface inside the loop rather than at close.
        std::ofstream filler(std::string(SERVICECFG_RUNTIME_DIR) + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    // A full disk is reported as ERR_WRITE_FAILED.
    EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"new", "list"}).Get()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_WRITE_FAILED);
    EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kRuntime, "svc")), old);
    // The only names left are the filler and the old file, so no temporary file was created.
    EXPECT_EQ(Names(SERVICECFG_RUNTIME_DIR), (std::vector<std::string>{"filler", "svc.cfg"}));
}

TEST_F(ServiceCfgWrite, AReadOnlyDirectoryLeavesTheOldFileAndNoTemporary) {
    const std::string old = R"({"request_service": ["old"]})";
    Build("svc", {ServiceBaseJson(), old, std::nullopt});
    // The directory is first bind-mounted onto itself and then remounted with MS_RDONLY, which
    // gives a read-only view. Both mounts are recorded for TearDown.
    Mount(SERVICECFG_OVERRIDE_DIR, SERVICECFG_OVERRIDE_DIR, nullptr, MS_BIND);
    Mount(nullptr, SERVICECFG_OVERRIDE_DIR, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
    EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_REQUEST_SERVICE, MakeList({"new"}).Get()), -1);
    // A read-only directory fails at open, with ERR_OPEN_FAILED, whereas a full disk fails at
    // write.
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kOverride, "svc")), old);
    EXPECT_EQ(Names(SERVICECFG_OVERRIDE_DIR), std::vector<std::string>{"svc.cfg"});
}

// The path-based setter and the type-based setter are both fed null or unknown arguments. A valid
// call at the end shows that nothing earlier was left broken.
TEST_F(ServiceCfgWrite, RefusesMissingArguments) {
    JsonPtr object(json_object_new_object());
    EXPECT_EQ(ZELMServiceCfgRootObjectSet(nullptr, object.get()), -1);
    EXPECT_TRUE(SyslogContains("servicecfg_root_object_set:"));
    EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != szPath)=[0]"));
    EXPECT_EQ(ZELMServiceCfgRootObjectSet("/tmp/x.cfg", nullptr), -1);
    EXPECT_TRUE(SyslogContains("Invaild Argument (NULL != pObj)=[0]"));
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    // 7 is refused as a type for the type-based setter.
    EXPECT_EQ(ZELMServiceCfgRootObjectSetByType("svc", object.get(), 7), -1);
    EXPECT_EQ(ZELMServiceCfgRootObjectSetByType(nullptr, object.get(), SERVICECFG_RUNTIME), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists("/tmp/x.cfg"));
    ASSERT_EQ(ZELMServiceCfgRootObjectSetByType("svc", object.get(), SERVICECFG_RUNTIME), 0);
    // An empty object is written as "{\n}", json-c's pretty form with no members.
    EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kRuntime, "svc")), "{\n}");
}

TEST_F(ServiceCfgWrite, MakesMissingDirectoriesAndReportsWhatIsInTheWay) {
    // Removing the whole tree forces the write to create both the directory and its subdirectory.
    std::filesystem::remove_all("/run/zelmservice");
    ASSERT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"c"}).Get()), 0);
    struct stat st = {};
    ASSERT_EQ(stat("/run/zelmservice", &st), 0);
    // The created directory gets mode 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // One member with a one-element list shows the two-space pretty layout.
    EXPECT_EQ(ReadTextFile(PathOf(ServiceFile::kRuntime, "svc")), "{\n  \"custom\":[\n    \"c\"\n  ]\n}");

    // A dangling link fails the directory step with EEXIST, which lets the
    // write go on; the write then finds no directory.
    std::filesystem::remove_all("/run/zelmservice");
    // The link points at a path that does not exist, so the directory step cannot create through
    // it.
    std::filesystem::create_symlink("/run/nowhere", "/run/zelmservice");
    EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"c"}).Get()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_OPEN_FAILED);
    EXPECT_TRUE(std::filesystem::is_symlink("/run/zelmservice")) << "the link is neither followed nor removed";
    // The write neither created the link's target nor replaced the link with a directory.
    EXPECT_FALSE(std::filesystem::exists("/run/nowhere"));

    // Any other failure of the directory step ends the write there.
    std::filesystem::remove("/run/zelmservice");
    std::filesystem::create_directories("/run/zelmservice");
    // With a read-only tmpfs over the directory, creating the "service" subdirectory fails.
    Mount("tmpfs", "/run/zelmservice", "tmpfs", MS_RDONLY);
    EXPECT_EQ(ZELMServiceCfgConfigInfoSet("svc", SERVICECFG_KEY_CUSTOM, MakeList({"c"}).Get()), -1);
    EXPECT_EQ(KWORCErrGet(), ERR_MKDIR_FAILED);
    EXPECT_TRUE(SyslogContains("servicecfg_root_object_set:"));
    // The log names the exact subdirectory that failed, followed by the error value in hex.
    EXPECT_TRUE(SyslogContains("ZELMFSMkdirP(/run/zelmservice/service) failed. [0x3C00 "));
}

}  // namespace
