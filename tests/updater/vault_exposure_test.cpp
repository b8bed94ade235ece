// What a re-seal leaves behind where nobody planned for it: a process
// killed part-way, and the memory of the process that ran the hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim.h"
#include "vault_fixture.h"

namespace {

using namespace zelm::test;

constexpr char kSecrets[] = "/tmp/vault.secrets";
constexpr char kLegacyVault[] = "/tmp/legacy.vault";

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A vault sealed under the legacy key over a record this process has not
// seen; the record and the keys wait in kSecrets.
void MakeLegacyVault(const MachineIdentity& id) {
    std::string macs;
    for (const std::string& mac : id.macs) macs += (macs.empty() ? "" : ",") + mac;
    ProgramLines(VectorArgs({"legacy-vault", id.serial, macs, kCpuInfoFixture, std::to_string(*id.hwcap),
                             kLegacyVault, kSecrets}));
    std::filesystem::create_directories("/.system_info");
    std::filesystem::remove(kVaultPath);
    std::filesystem::copy_file(kLegacyVault, kVaultPath);
}

std::map<std::string, std::string> Secrets() {
    std::map<std::string, std::string> secrets;
    std::ifstream in(kSecrets);
    for (std::string name, hex; in >> name >> hex;) secrets[name] = FromHex(hex);
    return secrets;
}

bool OpensWithEitherKey() {
    VAULT_RECORD record{};
    return VaultLoad() == 1 || VaultLoadLegacy(record.bytes, sizeof(record.bytes)) == 1;
}

class VaultExposure : public testing::Test {
protected:
    void SetUp() override {
        LayOutIdentity(id_);
        MakeLegacyVault(id_);
    }
    void TearDown() override { UnbindCpuInfo(); }

    MachineIdentity id_;
};

// Killed at any point of a re-seal, the vault is the old one or the new one.
TEST_F(VaultExposure, ResealKilledAnywhereLeavesAVaultOneKeyOpens) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(UpdateRazeZERVaultKey(), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(17);
    std::uniform_int_distribution<long> delay(0, span.count() * 3 / 2);
    int resealed = 0;
    constexpr int kRounds = 150;
    for (int round = 0; round < kRounds; ++round) {
        std::filesystem::remove(kVaultPath);
        std::filesystem::copy_file(kLegacyVault, kVaultPath);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(UpdateRazeZERVaultKey() == 0 ? 0 : 1);
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        ASSERT_EQ(std::filesystem::file_size(kVaultPath), kVaultFileSize) << "round " << round;
        ASSERT_TRUE(OpensWithEitherKey()) << "round " << round;
        resealed += VaultLoad();
        // The temporary file of a killed re-seal is all that may be left.
        for (const auto& entry : std::filesystem::directory_iterator("/.system_info")) {
            if (entry.path() != kVaultPath) std::filesystem::remove(entry.path());
        }
    }
    EXPECT_GT(resealed, 0);
    EXPECT_LT(resealed, kRounds);
}

struct Mapping {
    uintptr_t start, end;
};

// The heap and the anonymous private mappings of `pid` that can be read.
std::vector<Mapping> DataMappings(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms[0] != 'r' || !(path.empty() || path == "[heap]")) continue;
        const size_t dash = range.find('-');
        const Mapping m{std::stoul(range.substr(0, dash), nullptr, 16), std::stoul(range.substr(dash + 1), nullptr, 16)};
        // Sanitizer shadow and reserves run to terabytes and hold no data of ours.
        if (m.end - m.start <= (size_t{256} << 20)) mappings.push_back(m);
    }
    return mappings;
}

// After the hook a process keeps neither key nor the record in its heap
// and anonymous mappings.
TEST_F(VaultExposure, HookLeavesNeitherKeyNorRecordInMemory) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int result = UpdateRazeZERVaultKey();
        raise(SIGSTOP);
        _exit(result == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::map<std::string, std::string> secrets = Secrets();
    ASSERT_EQ(secrets.size(), 3u);
    const int mem = open(("/proc/" + std::to_string(child) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mem, 0);
    size_t scanned = 0;
    for (const Mapping& m : DataMappings(child)) {
        std::string bytes(m.end - m.start, '\0');
        if (pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(m.start)) != static_cast<ssize_t>(bytes.size())) {
            continue;  // guard pages
        }
        scanned += bytes.size();
        for (const auto& [name, secret] : secrets) {
            // A quarter of the record is as telling as the whole.
            const std::string needle = name == "record" ? secret.substr(0, 124) : secret;
            EXPECT_EQ(bytes.find(needle), std::string::npos) << name << " at " << std::hex << m.start;
        }
    }
    close(mem);
    EXPECT_GT(scanned, 0u);
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the hook re-sealed the vault";
    EXPECT_EQ(VaultLoad(), 1);
}

}  // namespace
