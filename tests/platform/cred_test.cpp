/*
 * Exercises credential switching as root inside throwaway child processes. SetUp adds two test
 * users and a supplementary group to the sandbox's password and group files. It then lays out
 * copies of cat and touch owned by those users or by a uid with no entry, plus a symlink whose own
 * owner differs from its target's. Each case runs a switch call through InChild, and Ids renders
 * the resulting real, effective and saved ids (and sorted groups on success) as text compared
 * against fixed strings. Failures are also checked against LOG_AUTH error lines in the captured
 * syslog, and later tests start the copied programs through the process helpers to see which ids
 * they ran with.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/cred.h"
#include "platform/proc.h"
#include "process_helpers.h"
#include "support/sim.h"

namespace {

namespace fs = std::filesystem;
using zelm::test::CapturedSyslog;
using zelm::test::InChild;
using zelm::test::ReadTextFile;
using zelm::test::WriteTextFile;

constexpr uid_t kUserA = 4301;      // zcred_a, own group 4301, also in group 4310
constexpr uid_t kUserB = 4302;      // zcred_b, own group 4302
// Owner of the *_nouser copies; looking this uid up fails, which drives every unknown-owner case
// below.
constexpr uid_t kNoSuchUser = 4399; // owns files but has no password entry

void AppendLine(const char* path, const std::string& line) {
    // Rewrites the whole file with the line added at the end rather than opening it for append.
    WriteTextFile(path, ReadTextFile(path) + line + "\n");
}

// Users of the private appliance root; the sandbox throws them away.
void EnsureTestUsers() {
    // Only zcred_a is checked, so the five lines are written once per sandbox and repeated SetUp
    // calls add no duplicates.
    if (getpwnam("zcred_a") != nullptr) return;
    AppendLine("/etc/group", "zcred_a:x:4301:");
    AppendLine("/etc/group", "zcred_b:x:4302:");
    // The member list naming zcred_a is what gives A the supplementary group 4310 seen in
    // kCompleteA and kEffectiveA.
    AppendLine("/etc/group", "zcred_sup:x:4310:zcred_a");
    AppendLine("/etc/passwd", "zcred_a:x:4301:4301::/nonexistent:/usr/sbin/nologin");
    AppendLine("/etc/passwd", "zcred_b:x:4302:4302::/nonexistent:/usr/sbin/nologin");
}

void OwnedCopy(const char* program, const std::string& path, uid_t uid, gid_t gid) {
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
    // ASSERT in a void helper returns only from this helper, so SetUp carries on after a failed
    // chown or chmod.
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
    // Mode 0755 keeps the copies executable by every user, including the uid the exec-as-owner
    // cases switch to.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

// The calling process's ids (and groups after a successful switch) as text.
std::string Ids(int result) {
    // The middle value of each triple is the effective id, so kEffectiveA's "0,4301,0" means real
    // and saved ids stay root.
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    std::string text = std::to_string(result) + " uid=" + std::to_string(ru) + "," + std::to_string(eu) + "," +
                       std::to_string(su) + " gid=" + std::to_string(rg) + "," + std::to_string(eg) + "," +
                       std::to_string(sg);
    // Groups are listed only on success, so failure texts such as kRoot end after the gid triple.
    if (result != 1) return text;
    std::vector<gid_t> groups(64);
    // With more than 64 groups getgroups returns -1 and the list comes out empty; sorting makes
    // the text independent of the kernel's group order.
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    std::sort(groups.begin(), groups.end());
    text += " groups=";
    for (size_t i = 0; i < groups.size(); ++i) text += (i ? "," : "") + std::to_string(groups[i]);
    return text;
}

bool AuthErrorLogged(const std::string& message) {
    for (const auto& line : CapturedSyslog()) {
        // Facility and level must both match and the message must match in full, so a prefix or a
        // LOG_ERR line under another facility does not count.
        if (line.priority == (LOG_AUTH | LOG_ERR) && line.message == message) return true;
    }
    return false;
}

constexpr char kCompleteA[] = "1 uid=4301,4301,4301 gid=4301,4301,4301 groups=4301,4310";
// The effective-only forms keep real and saved ids at 0; the reset tests rely on that to switch a
// second time.
constexpr char kEffectiveA[] = "1 uid=0,4301,0 gid=0,4301,0 groups=4301,4310";
constexpr char kCompleteB[] = "1 uid=4302,4302,4302 gid=4302,4302,4302 groups=4302";
constexpr char kEffectiveB[] = "1 uid=0,4302,0 gid=0,4302,0 groups=4302";
// Result 0 with every id still root: a failed switch leaves the child unchanged, and Ids adds no
// groups.
constexpr char kRoot[] = "0 uid=0,0,0 gid=0,0,0";

class Credentials : public testing::Test {
protected:
    void SetUp() override {
        EnsureTestUsers();
        // Starting from an empty tree keeps files made by earlier cases, such as touch outputs,
        // from satisfying later checks.
        fs::remove_all("/tmp/cred");
        fs::create_directories("/tmp/cred/out");
        // /tmp/cred must be traversable by the switched users, and out is world-writable so a
        // program running as 4301 can create files there.
        chmod("/tmp/cred", 0755);
        chmod("/tmp/cred/out", 0777);
        // Group 1 on this copy is what selects the effective-only form in the executable cases.
        OwnedCopy("/bin/cat", "/tmp/cred/cat_g1", kUserA, 1);
        OwnedCopy("/bin/cat", "/tmp/cred/cat_own", kUserA, kUserA);
        OwnedCopy("/bin/cat", "/tmp/cred/cat_nouser", kNoSuchUser, kNoSuchUser);
        OwnedCopy("/bin/touch", "/tmp/cred/touch_own", kUserA, kUserA);
        OwnedCopy("/bin/touch", "/tmp/cred/touch_nouser", kNoSuchUser, kNoSuchUser);
        ASSERT_EQ(symlink("/tmp/cred/cat_own", "/tmp/cred/link_b"), 0);
        // lchown changes the link's own owner and group and leaves cat_own owned by A; the follow
        // and no-follow cases tell the two apart by this.
        ASSERT_EQ(lchown("/tmp/cred/link_b", kUserB, 1), 0);
        // Cleared last so only messages from the test body are searched.
        zelm::test::ClearCapturedSyslog();
    }
};

struct SwitchCase {
    const char* name;
    // Runs inside the child; its return value becomes the leading number of the Ids text.
    std::function<int()> call;
    std::string ids;
    const char* logged;  // NULL: nothing expected
};

void ExpectSwitches(const std::vector<SwitchCase>& cases) {
    for (const SwitchCase& c : cases) {
        // Each call runs in its own child, so credential changes never reach the test process or
        // the next case; the log check runs in the parent after the child has ended.
        EXPECT_EQ(InChild([&c] { return Ids(c.call()); }), c.ids) << c.name;
        if (c.logged != nullptr) {
            EXPECT_TRUE(AuthErrorLogged(c.logged)) << c.name << ": " << c.logged;
        }
    }
}

TEST_F(Credentials, SwitchByName) {
    // Ids(1) forces the groups suffix, giving the test process's own group list; the last case
    // expects SetEffectiveCredentials to leave supplementary groups as they are.
    const std::string ownGroups = Ids(1).substr(Ids(1).find(" groups="));
    ExpectSwitches({
        {"complete", [] { return SwitchCredentialsByName("zcred_a", false); }, kCompleteA, nullptr},
        {"effective only", [] { return SwitchCredentialsByName("zcred_a", true); }, kEffectiveA, nullptr},
        {"string object", [] { return SwitchCredentialsByNameStr(std::string("zcred_b"), false); }, kCompleteB,
         nullptr},
        {"unknown", [] { return SwitchCredentialsByName("zcred_none", false); }, kRoot,
         "ERROR: getpwnam(zcred_none) [Name not found]"},
        {"effective ids only", [] { return SetEffectiveCredentials(kUserB, kUserB); },
         "1 uid=0,4302,0 gid=0,4302,0" + ownGroups, nullptr},
    });
}

TEST_F(Credentials, SwitchByExecutableTakesTheOwnersIdentity) {
    // The bool selects following the symlink: with true link_b resolves to cat_own (owner A, group
    // A, full switch), with false the link's own owner B and group 1 give the effective-only form.
    ExpectSwitches({
        // Group 1 on the file keeps the way back; the owner's own group is used either way.
        {"file group 1", [] { return SwitchCredentialsByExecutable("/tmp/cred/cat_g1", true); }, kEffectiveA, nullptr},
        {"other file group", [] { return SwitchCredentialsByExecutable("/tmp/cred/cat_own", true); }, kCompleteA,
         nullptr},
        {"link followed", [] { return SwitchCredentialsByExecutable("/tmp/cred/link_b", true); }, kCompleteA, nullptr},
        {"link itself", [] { return SwitchCredentialsByExecutableStr("/tmp/cred/link_b", false); }, kEffectiveB,
         nullptr},
        {"owner unknown", [] { return SwitchCredentialsByExecutable("/tmp/cred/cat_nouser", true); }, kRoot,
         "ERROR: getpwuid(4399) [UID not found]"},
        {"missing file", [] { return SwitchCredentialsByExecutable("/tmp/cred/none", true); }, kRoot,
         "ERROR: stat(/tmp/cred/none) [No such file or directory]"},
        {"no path", [] { return SwitchCredentialsByExecutable(nullptr, true); }, kRoot,
         "ERROR: path shall NOT be NULL"},
    });
    // Only the pair (4301, 1) is expected to report effective-only; uid 1 with group 0 or 2 does
    // not.
    EXPECT_EQ(IsEffectiveOnlyGroup(kUserA, 1), 1);
    EXPECT_EQ(IsEffectiveOnlyGroup(1, 0), 0);
    EXPECT_EQ(IsEffectiveOnlyGroup(1, 2), 0);
}

TEST_F(Credentials, ResetComesBackToRootOnlyWhenTheWayBackIsOpen) {
    const auto recordOfB = [] {
        // Static storage keeps the strings that record points into alive after the lambda returns,
        // since the returned passwd copy still points into buffer.
        static std::vector<char> buffer(16384);
        static passwd record{};
        passwd* found = nullptr;
        getpwnam_r("zcred_b", &record, buffer.data(), buffer.size(), &found);
        return record;
    };
    const auto afterEffectiveA = [](std::function<int()> call) {
        // Starting from an effective-only switch leaves real and saved ids at root, so the reset
        // can still reach B; -1 marks a failed first step.
        return [call] { return SwitchCredentialsByName("zcred_a", true) == 1 ? call() : -1; };
    };
    const auto afterCompleteA = [](std::function<int()> call) {
        // A full switch drops root from all three ids, so each reset here must fail with result 0
        // and leave A's ids as in stuckA.
        return [call] { return SwitchCredentialsByName("zcred_a", false) == 1 ? call() : -1; };
    };
    const char* stuckA = "0 uid=4301,4301,4301 gid=4301,4301,4301";
    ExpectSwitches({
        {"record", afterEffectiveA([&] { return ResetCredentials(recordOfB(), false); }), kCompleteB, nullptr},
        {"name", afterEffectiveA([] { return ResetCredentialsByName("zcred_b", true); }), kEffectiveB, nullptr},
        {"name string", afterEffectiveA([] { return ResetCredentialsByNameStr("zcred_b", false); }), kCompleteB,
         nullptr},
        {"executable", afterEffectiveA([] { return ResetCredentialsByExecutable("/tmp/cred/link_b", false); }),
         kEffectiveB, nullptr},
        {"executable string",
         afterEffectiveA([] { return ResetCredentialsByExecutableStr("/tmp/cred/cat_own", true); }), kCompleteA,
         nullptr},
        {"record, no way back", afterCompleteA([&] { return ResetCredentials(recordOfB(), false); }), stuckA,
         "ERROR: You shall not pass by ResetCredentials!"},
        {"name, no way back", afterCompleteA([] { return ResetCredentialsByName("zcred_b", false); }), stuckA,
         "ERROR: You shall not pass by ResetCredentialsByName!"},
        {"executable, no way back",
         afterCompleteA([] { return ResetCredentialsByExecutable("/tmp/cred/cat_own", true); }), stuckA,
         "ERROR: You shall not pass by ResetCredentialsByExecutable!"},
    });
}

TEST_F(Credentials, SupplementaryGroupsNeedRoot) {
    const std::string report = InChild([] {
        // Only the effective uid becomes 4301; initgroups then lacks privilege, and
        // InitGroupsOfUser is expected to return 0 and log EPERM.
        if (SetEffectiveCredentials(kUserA, kUserA) != 1) return std::string("no switch");
        return std::to_string(InitGroupsOfUser("zcred_b", kUserB));
    });
    EXPECT_EQ(report, "0");
    EXPECT_TRUE(AuthErrorLogged("ERROR: initgroups(zcred_b, 4302) [Operation not permitted]"));
}

// The ids as the started program itself sees them.
std::string IdsOfProgramStartedAsOwner(const char* program) {
    // The copied cat prints its own /proc/self/status, so the Uid and Gid lines show real,
    // effective, saved and filesystem ids as the started program saw them.
    FILE* pipe = KWORCProcPopen(program, "rp", "/proc/self/status", nullptr);
    if (pipe == nullptr) return "<no pipe>";
    std::string ids;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        const std::string text = line;
        if (text.starts_with("Uid:") || text.starts_with("Gid:")) ids += text;
    }
    // pclose's wait status is appended, so a program that never ran yields only the status.
    return ids + "status=" + std::to_string(KWORCProcPclose(pipe));
}

TEST_F(Credentials, PipeRunsTheProgramAsItsOwner) {
    // Real ids stay root; exec copies the effective ids into the saved ones.
    EXPECT_EQ(IdsOfProgramStartedAsOwner("/tmp/cred/cat_g1"),
              "Uid:\t0\t4301\t4301\t4301\nGid:\t0\t4301\t4301\t4301\nstatus=0");
    // cat_own carries its owner's group, so all four ids become 4301, while cat_g1 with group 1
    // keeps root as the real id.
    EXPECT_EQ(IdsOfProgramStartedAsOwner("/tmp/cred/cat_own"),
              "Uid:\t4301\t4301\t4301\t4301\nGid:\t4301\t4301\t4301\t4301\nstatus=0");
    // No Uid or Gid lines: the owner lookup fails and the child ends with the wait status of exit
    // code 127.
    EXPECT_EQ(IdsOfProgramStartedAsOwner("/tmp/cred/cat_nouser"), "status=" + std::to_string(127 << 8));
    EXPECT_TRUE(AuthErrorLogged("ERROR: getpwuid(4399) [UID not found]"));
}

TEST_F(Credentials, ExeclRunsTheProgramAsItsOwnerOrNotAtAll) {
    // touch creates the file with the ids it runs under, so the file's owner shows which uid ran
    // the program.
    EXPECT_EQ(KWORCProcExecl("/tmp/cred/touch_own", PROC_EXEC_AS_OWNER, "/tmp/cred/out/own", nullptr), 0);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/cred/out/own", &st), 0);
    EXPECT_EQ(st.st_uid, kUserA);

    // An owner without a password entry yields 255 and touch never runs, so no file appears.
    EXPECT_EQ(KWORCProcExecl("/tmp/cred/touch_nouser", PROC_EXEC_AS_OWNER, "/tmp/cred/out/nouser", nullptr), 255);
    EXPECT_NE(access("/tmp/cred/out/nouser", F_OK), 0);

    // Without the flag the program runs as the caller.
    EXPECT_EQ(KWORCProcExecl("/tmp/cred/touch_own", 0, "/tmp/cred/out/caller", nullptr), 0);
    ASSERT_EQ(stat("/tmp/cred/out/caller", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
