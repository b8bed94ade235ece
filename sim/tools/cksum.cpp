// cksum: the appliance's checksum program.
//
//   cksum [-o 3] [FILE]...
//
// Prints "CRC SIZE PATH" (CRC and SIZE in decimal; no PATH for standard
// input) for each file, or for standard input when no file is named. With
// "-o 3" the CRC is the ISO 8802-3 CRC-32; without it the POSIX cksum CRC,
// as GNU cksum prints it. Files are read with open(2) and read(2), so the
// simulated flash devices can be checksummed like any file. Exit status 1
// when a file could not be read, 2 for a bad command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "crc.h"

namespace {

enum class Algorithm { kPosix, kIso };

struct Sum {
    uint32_t crc = 0;
    uint64_t size = 0;
};

// 0 and the sum, or the errno of the failing read.
int Checksum(int fd, Algorithm algorithm, Sum* sum) {
    std::vector<unsigned char> buf(64 * 1024);
    sim::IsoCrc32 iso;
    sim::PosixCrc32 posix;
    uint64_t size = 0;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        algorithm == Algorithm::kIso ? iso.Update(buf.data(), static_cast<size_t>(n))
                                     : posix.Update(buf.data(), static_cast<size_t>(n));
        size += static_cast<uint64_t>(n);
    }
    sum->crc = algorithm == Algorithm::kIso ? iso.Value() : posix.Value(size);
    sum->size = size;
    return 0;
}

[[noreturn]] void Usage() {
    std::fputs("usage: cksum [-o 3] [file ...]\n", stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    Algorithm algorithm = Algorithm::kPosix;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-" || !arg.starts_with("-")) break;
        std::string_view value;
        if (arg == "-o" && i + 1 < argc) {
            value = argv[++i];
        } else if (arg.starts_with("-o") && arg.size() > 2) {
            value = arg.substr(2);
        } else {
            Usage();
        }
        if (value != "3") {
            std::fprintf(stderr, "cksum: unsupported algorithm -o %.*s\n", static_cast<int>(value.size()), value.data());
            return 2;
        }
        algorithm = Algorithm::kIso;
    }

    if (i == argc) {
        Sum sum;
        if (int err = Checksum(STDIN_FILENO, algorithm, &sum); err != 0) {
            std::fprintf(stderr, "cksum: -: %s\n", std::strerror(err));
            return 1;
        }
        std::printf("%" PRIu32 " %" PRIu64 "\n", sum.crc, sum.size);
        return 0;
    }

    int status = 0;
    for (; i < argc; ++i) {
        const bool isStdin = std::string_view(argv[i]) == "-";
        int fd = isStdin ? STDIN_FILENO : open(argv[i], O_RDONLY | O_CLOEXEC);
        Sum sum;
        int err = fd < 0 ? errno : Checksum(fd, algorithm, &sum);
        if (fd >= 0 && !isStdin) close(fd);
        if (err != 0) {
            std::fprintf(stderr, "cksum: %s: %s\n", argv[i], std::strerror(err));
            status = 1;
            continue;
        }
        std::printf("%" PRIu32 " %" PRIu64 " %s\n", sum.crc, sum.size, argv[i]);
    }
    return std::fflush(stdout) == 0 ? status : 1;
}
