// The machine identity the key vault derives its keys from, laid out in the
// test's sandbox, and the values an independent derivation expects of it
// (vault_vectors.py: hashlib's BLAKE2b and a plain XSalsa20-Poly1305).
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "sim/appliance/identity.h"
#include "support/sim.h"
#include "updater/vault.h"

namespace zelm::test {

inline constexpr char kCpuInfo[] = "/proc/cpuinfo";
// The identity's cpuinfo text is written here and bound over /proc/cpuinfo, and ExpectedVectors
// passes this same path to the script, so both sides hash the same text.
inline constexpr char kCpuInfoFixture[] = "/tmp/cpuinfo.fixture";

inline const std::string kSampleCpuInfo =
    "processor\t: 0\n"
    "model name\t: ARMv7 Processor rev 1 (v7l)\n"
    "BogoMIPS\t: 1594.16\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt\n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x0\n"
    "CPU part\t: 0xc0f (CPU variant r2)\n"  // two of the model texts: hashed twice
    "CPU revision\t: 1\n"
    "\n"
    "Hardware\t: Generic DT based system\n";

// The package libraries a re-seal removes.
inline const std::vector<std::string> kVaultLibraries = {
    "/var/packages/Cargovat/target/lib/libzelmpki.so",    "/var/packages/Cargovat/target/lib/libzelmpki.so.6",
    "/var/packages/Virtumor/target/lib/libzelmpki.so",    "/var/packages/Virtumor/target/lib/libzelmpki.so.6",
    "/var/packages/Postrix-Hub/target/lib/libzelmpki.so", "/var/packages/Postrix-Hub/target/lib/libzelmpki.so.6",
    "/var/packages/Rapidune/target/lib/libzelmpki.so",    "/var/packages/Rapidune/target/lib/libzelmpki.so.6",
};

// Only the existence of these files is ever checked, so their content is a placeholder.
inline void PlaceVaultLibraries() {
    for (const std::string& library : kVaultLibraries) WriteTextFile(library, "library");
}

// Each existing file adds 1 (a bool converts to 0 or 1), so kVaultLibraries.size() means all
// present and 0 means all gone.
inline size_t VaultLibrariesPresent() {
    size_t present = 0;
    for (const std::string& library : kVaultLibraries) present += std::filesystem::exists(library);
    return present;
}

// The defaults describe one machine; tests copy it, change one field and lay it out again.
struct MachineIdentity {
    std::string serial = "1930PQN031701";
    std::string netifCount = "2\n";
    std::vector<std::string> macs = {"001132aabbcc", "001132AABBCD"};
    std::string macText;  // the address file; empty: one address a line from `macs`
    std::string cpuinfo = kSampleCpuInfo;
    // An empty optional is handed to SetHardwareCapabilities and given to the script as "none".
    std::optional<unsigned long> hwcap = 0x37b0d6;

    // With the defaults this gives "001132aabbcc\n001132AABBCD\n"; a non-empty macText replaces
    // that text whole, while ExpectedVectors still reads `macs`.
    std::string MacFile() const {
        if (!macText.empty()) return macText;
        std::string text;
        for (const std::string& mac : macs) text += mac + "\n";
        return text;
    }
};

// Binds `source` over "/proc/cpuinfo", replacing an earlier binding.
inline void BindCpuInfo(const std::string& source) {
    // Detaching first keeps bindings from stacking; its failure when nothing is bound is ignored.
    // A failing ASSERT here returns only from this helper.
    umount2(kCpuInfo, MNT_DETACH);
    ASSERT_EQ(mount(source.c_str(), kCpuInfo, nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
}

inline void UnbindCpuInfo() {
    // Each call detaches one binding; the loop ends when nothing is left to detach and umount2
    // fails.
    while (umount2(kCpuInfo, MNT_DETACH) == 0) {
    }
}

// A failing ASSERT in this helper returns only from it, not from the calling test.
inline void LayOutIdentity(const MachineIdentity& id) {
    // The serial text gets a trailing newline; the other two serial specs are left empty.
    ASSERT_EQ(sim::LayOutSerials({sim::FileSpec::Text(id.serial + "\n"), {}, {}}), "");
    ASSERT_EQ(sim::LayOutNetwork({sim::FileSpec::Text(id.netifCount), sim::FileSpec::Text(id.MacFile())}), "");
    ASSERT_EQ(sim::SetHardwareCapabilities(id.hwcap), "");
    WriteTextFile(kCpuInfoFixture, id.cpuinfo);
    BindCpuInfo(kCpuInfoFixture);
}

// Output lines of `argv` (started without a shell), checking that it succeeded.
inline std::vector<std::string> ProgramLines(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    std::vector<std::string> lines;
    FILE* out = KWORCProcPopenV(argv[0], "r", argv.data());
    EXPECT_NE(out, nullptr);
    // A program that cannot be started gives an empty list, which makes every later lookup empty.
    if (out == nullptr) return lines;
    char line[4096];
    while (std::fgets(line, sizeof(line), out) != nullptr) {
        std::string text = line;
        if (text.ends_with('\n')) text.pop_back();
        lines.push_back(text);
    }
    const int status = KWORCProcPclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[1];
    return lines;
}

inline std::vector<std::string> VectorArgs(std::initializer_list<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/python3", ZELM_VAULT_VECTORS};
    argv.insert(argv.end(), args);
    return argv;
}

// name -> bytes, as vault_vectors.py derives them for `id`.
inline std::map<std::string, std::string> ExpectedVectors(const MachineIdentity& id) {
    // Addresses are joined with commas, for example "001132aabbcc,001132AABBCD".
    std::string macs;
    for (const std::string& mac : id.macs) macs += (macs.empty() ? "" : ",") + mac;
    // Rewritten so the script reads id.cpuinfo even when a different file is bound at the moment.
    WriteTextFile(kCpuInfoFixture, id.cpuinfo);
    std::map<std::string, std::string> vectors;
    // Each output line is a name and a hex string; hwcap goes as a decimal number or "none".
    for (const std::string& line : ProgramLines(VectorArgs(
             {"derive", id.serial, macs, kCpuInfoFixture, id.hwcap ? std::to_string(*id.hwcap) : "none"}))) {
        std::istringstream fields(line);
        std::string name, hex;
        fields >> name >> hex;
        std::string bytes;
        // Digit pairs become bytes, e.g. "0a1f" gives 0x0a then 0x1f; an odd last digit is
        // dropped. A name the script did not print reads later as an empty string through
        // operator[].
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        vectors[name] = bytes;
    }
    return vectors;
}

// Lower-case, two digits per byte: bytes 0xab, 0x05 give "ab05". Tests compare through Hex so a
// mismatch prints readably.
inline std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// The vault file vault_vectors.py seals for `record` under `key`.
inline std::string SealedVault(const std::string& key, const std::string& nonce, const std::string& record) {
    // Anything other than exactly one line gives an empty string, which never equals a sealed
    // vault.
    const std::vector<std::string> lines = ProgramLines(VectorArgs({"seal", Hex(key), Hex(nonce), Hex(record)}));
    std::string bytes;
    if (lines.size() != 1) return bytes;
    for (size_t i = 0; i + 1 < lines[0].size(); i += 2) {
        bytes += static_cast<char>(std::stoi(lines[0].substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Byte i is (i * 31 + seed) mod 256; with seed 7 the record starts 7, 38, 69, so different seeds
// give different records of the same size.
inline std::string SampleRecord(unsigned char seed = 7) {
    std::string record(kVaultRecordSize, '\0');
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>((i * 31 + seed) & 0xff);
    return record;
}

// Places the vault file with `bytes`, owned by 1000:1000 with mode 0644, so
// that restoring owner and mode shows.
inline void PlaceVault(const std::string& bytes) {
    // remove_all also clears a directory or fifo left at the path by an earlier case.
    std::filesystem::remove_all(kVaultPath);
    WriteTextFile(kVaultPath, bytes);
    ASSERT_EQ(chown(kVaultPath, 1000, 1000), 0);
    ASSERT_EQ(chmod(kVaultPath, 0644), 0);
}

}  // namespace zelm::test
