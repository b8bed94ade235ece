/*
 * Writes checksum lists line by line. Each line holds CRC and SIZE (from the cksum program for
 * regular files, fixed or from the link length otherwise), the listed name, then the sample: size
 * plus the sample offset, and the sum of up to four bytes there (fixed values for devices, pipes
 * and empty files, the offset itself for links). The optional trailer adds up the size,
 * sample-offset and sum columns of all lines, and WriteCksumList writes the file only once every
 * line has been made.
 */
#include "sim/appliance/cksum_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace sim {
namespace {

// "CRC SIZE PATH" as "/usr/bin/cksum -o 3 PATH" prints it, run in `dir`.
std::optional<std::string> ChecksumProgramLine(const std::string& dir, const std::string& file) {
    int ends[2];
    if (pipe(ends) != 0) return std::nullopt;
    const pid_t pid = fork();
    // The child sends standard output into the pipe and runs cksum from dir, so the file name
    // resolves there; a failed chdir or exec ends it with 127.
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        if (chdir(dir.c_str()) == 0) execl("/usr/bin/cksum", "cksum", "-o", "3", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end, so the read loop sees end of file when the child exits; if
    // fork failed, the read ends at once and pid < 0 rejects the result.
    close(ends[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Only a complete line is accepted, and its newline is stripped.
    if (out.empty() || out.back() != '\n') return std::nullopt;
    out.pop_back();
    return out;
}

struct Sample {
    long size = 0;
    long offset = 0;
    long sum = 0;
};

// The sample rule: fixed values by file type, the link text's length for a
// link, else four bytes (moved back by four when they would pass the end).
std::optional<Sample> TakeSample(const std::string& path, std::optional<int> chosen) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    // Device and pipe files are not read; they get fixed samples.
    if (S_ISBLK(st.st_mode)) return Sample{0, 117, 2552};
    if (S_ISCHR(st.st_mode)) return Sample{0, 130, 1814};
    if (S_ISFIFO(st.st_mode)) return Sample{0, 51, 1824};
    if (st.st_size == 0) return Sample{0, 0, 2767};
    // Seeded once and shared by every call that draws an offset.
    static std::mt19937 random{std::random_device{}()};
    const long size = st.st_size;
    long offset = chosen ? *chosen : static_cast<long>(random() % static_cast<uint32_t>(size));
    // A link's sample sum is its drawn offset itself, and nothing is read.
    if (S_ISLNK(st.st_mode)) return Sample{size, offset, offset};
    // Keeps the four bytes inside the file: with size 10, offset 8 moves to 4 and offset 7 to 3,
    // while offset 6 stays; with size 2, any offset becomes 0 and only two bytes are read.
    if (offset + 3 >= size) offset = offset > 3 ? offset - 4 : (size > 3 ? size - 4 : 0);
    unsigned char bytes[4] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const ssize_t want = size < 4 ? size : 4;
    const ssize_t got = pread(fd, bytes, static_cast<size_t>(want), offset);
    close(fd);
    if (got != want) return std::nullopt;
    // Unread bytes stay zero, so a two-byte file sums only its two bytes.
    return Sample{size, offset, static_cast<long>(bytes[0]) + bytes[1] + bytes[2] + bytes[3]};
}

}  // namespace

std::optional<std::string> CksumListLine(const std::string& dir, const CksumEntry& entry, std::optional<int> sampleOffset) {
    const std::string path = dir + "/" + entry.file;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    const std::string listed = entry.listedAs.empty() ? entry.file : entry.listedAs;
    std::string head;
    // Special files list 0 for both CRC and SIZE; links list 0 and their link-text length.
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        head = "0 0 " + listed;
    } else if (S_ISLNK(st.st_mode)) {
        head = "0 " + std::to_string(st.st_size) + " " + listed;
    } else {
        // A name starting with "-" would read as an option; only CRC and SIZE are taken.
        const auto program = ChecksumProgramLine(dir, entry.file[0] == '-' ? "./" + entry.file : entry.file);
        if (!program) return std::nullopt;
        // CRC and SIZE as printed, then the name the list gives the file.
        const size_t second = program->find(' ', program->find(' ') + 1);
        if (second == std::string::npos) return std::nullopt;
        head = program->substr(0, second) + " " + listed;
    }
    const auto sample = TakeSample(path, sampleOffset);
    if (!sample) return std::nullopt;
    // The fourth field is size plus offset; size 10 and offset 4 give 14.
    return head + " " + std::to_string(sample->size + sample->offset) + " " + std::to_string(sample->sum) + "\n";
}

std::string CksumTrailer(const std::string& lines) {
    int32_t totals[3] = {};
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string crc, path;
        long size = 0, offset = 0, sum = 0;
        // Lines of another shape are skipped, such as an earlier trailer, which has only four
        // fields.
        if (!(fields >> crc >> size >> path >> offset >> sum)) continue;
        // 32-bit sums that wrap, as the format says.
        totals[0] = static_cast<int32_t>(static_cast<uint32_t>(totals[0]) + static_cast<uint32_t>(size));
        totals[1] = static_cast<int32_t>(static_cast<uint32_t>(totals[1]) + static_cast<uint32_t>(offset));
        totals[2] = static_cast<int32_t>(static_cast<uint32_t>(totals[2]) + static_cast<uint32_t>(sum));
    }
    // Totals print signed: a sum of 3000000000 comes out as -1294967296.
    return "#Zelmcksum " + std::to_string(totals[0]) + " " + std::to_string(totals[1]) + " " + std::to_string(totals[2]) +
           "\n";
}

std::string WriteCksumList(const std::string& dir, const std::vector<CksumEntry>& entries, bool withTrailer) {
    std::string lines;
    for (const auto& entry : entries) {
        const auto line = CksumListLine(dir, entry);
        // One failing entry aborts before anything is written, leaving any earlier list in place.
        if (!line) return "cannot list " + dir + "/" + entry.file;
        lines += *line;
    }
    // The trailer covers only the data lines gathered above.
    if (withTrailer) lines += CksumTrailer(lines);
    std::ofstream out(dir + "/checksum.zelm", std::ios::binary | std::ios::trunc);
    out << lines;
    return out.flush() ? "" : "cannot write " + dir + "/checksum.zelm";
}

}  // namespace sim
