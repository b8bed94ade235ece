/*
 * Verifies a directory against its checksum list. Each data line names a file whose 4-byte sample
 * and checksum-program output must match the line. ZELMCksumFileVerify reads the list through
 * ListReader, parses each data line and hands it to VerifyDataLine. VerifyDataLine lstats the
 * file, writes the checksum program's output (or a fixed text for devices, FIFOs and links) into
 * one unnamed scratch file, and compares both the sample and that output. Running totals of
 * offset, sample and size are carried across lines and must equal the "#" trailer. The scratch
 * file is emptied before each line, so a match only ever reads the current file's output.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "cksum_list_line.h"
#include "platform/cksum.h"
#include "platform/errors.h"
#include "platform/proc.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace {

using namespace platform_detail;
using namespace platform_detail::cksum;

// The checksum program's output for szPath, copied into `scratch`.
int CopyChecksumOutput(const std::string& path, int scratch) {
    FILE* pipe = KWORCProcPopen(kCksumProgram, "r", "-o", "3", path.c_str(), nullptr);
    if (pipe == nullptr) return ERR_SYSCALL_FAILED;
    char buf[4096];
    bool copied = true;
    size_t n;
    // Stops at the first failed write or at the end of the output; either way the pipe is still
    // closed below.
    while (copied && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        copied = WriteAll(scratch, std::string_view(buf, n));
    }
    // The error flag is taken before the close, since the FILE cannot be asked once it is closed.
    const bool readFailed = std::ferror(pipe) != 0;
    const int status = KWORCProcPclose(pipe);
    // A write failure is reported ahead of a read error or a nonzero exit status.
    if (!copied) return ERR_WRITE_FAILED;
    return readFailed || status != 0 ? ERR_SYSCALL_FAILED : 0;
}

// The line the checksum program would give for the file: fixed texts for
// what it cannot read.
int WriteChecksumOutput(const std::string& path, const struct stat& st, int scratch) {
    // Devices and FIFOs are never given to the program; their line must carry CRC "0" and SIZE
    // "0".
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        return WriteAll(scratch, "0 0\n") ? 0 : ERR_SYSCALL_FAILED;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link's line is "0" and its lstat size, which is the length of the link's target text:
        // a link to "abc" gives "0 3".
        const std::string text = "0 " + std::to_string(st.st_size) + "\n";
        return WriteAll(scratch, text) ? 0 : ERR_SYSCALL_FAILED;
    }
    return CopyChecksumOutput(path, scratch);
}

int MatchScratch(int scratch, const DataLine& line) {
    // The output was just written, so the position is at its end; MatchOutput reads from the
    // descriptor's current position.
    if (lseek(scratch, 0, SEEK_SET) != 0) return ERR_READ_FAILED;
    // The views are copied into NUL-terminated strings because MatchOutput takes C strings.
    return MatchOutput(scratch, std::string(line.crc).c_str(), std::string(line.sizeText).c_str());
}

// `scratch` emptied for the next line's output.
bool Rewind(int scratch) {
    // Truncating alone would keep the old offset, so the next write would land after a zero-filled
    // gap, and that leading NUL would empty the text being matched.
    return ftruncate(scratch, 0) == 0 && lseek(scratch, 0, SEEK_SET) == 0;
}

int VerifyDataLine(const char* szDir, const DataLine& line, const UniqueFd& scratch, Totals* totals) {
    std::string path;
    // A joined path longer than kPathMax counts as a mismatch of the list, not as a failed call.
    if (!JoinPath(szDir, line.path, &path)) return ERR_CKSUM_MISMATCH;
    struct stat st;
    // lstat judges a link itself rather than its target, and FitsSample refuses sizes that do not
    // fit 32 bits.
    if (lstat(path.c_str(), &st) != 0 || !FitsSample(st)) return ERR_STAT_FAILED;
    // A scratch file that could not be opened fails every data line here.
    if (!scratch || !Rewind(scratch.get())) return ERR_SYSCALL_FAILED;
    if (const int rc = WriteChecksumOutput(path, st, scratch.get()); rc != 0) return rc;

    // The cast wraps, so an OFFSET of -1 adds 4294967295 to the running total.
    totals->offset += static_cast<uint32_t>(line.offset);
    // A negative OFFSET asks the sampler for a random sample: a list that
    // could pass whatever the file holds.
    if (line.offset < 0 && FixedSampleOf(st) == nullptr) return ERR_CKSUM_BAD_OFFSET;
    int offset = line.offset;
    int sum = 0;
    int size = 0;
    // The list's OFFSET goes in; the file's sample sum and size come out and are compared with
    // SAMPLE and SIZE.
    if (const int rc = ZELMCksumSampleGet(path.c_str(), &offset, &sum, &size); rc != 0) return rc;
    if (line.sample != sum || line.size != size) return ERR_CKSUM_MISMATCH;
    totals->sample += static_cast<uint32_t>(sum);
    if (const int rc = MatchScratch(scratch.get(), line); rc != 0) return rc;
    totals->size += static_cast<uint32_t>(size);
    return 0;
}

}  // namespace

int ZELMCksumFileVerify(const char* szDir, int fStrict) {
    if (szDir == nullptr) return ERR_CKSUM_NO_DIR;
    std::string listPath;
    if (!JoinPath(szDir, kCksumListName, &listPath)) return ERR_OPEN_FAILED;
    const UniqueFd list(open(listPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!list) return ERR_OPEN_FAILED;
    ListReader reader(list.get());

    // The checksum program's output, kept where no other process can
    // replace or read it: an unnamed file of this verification's own.
    const UniqueFd scratch(open("/tmp", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    Totals totals;
    // This is set only after a complete data line passes, so a list with no data lines, or with a
    // trailer before any data line, fails.
    bool verified = false;
    for (;;) {
        ListLine line;
        const LineRead read = reader.Next(&line);
        if (read == LineRead::kError) return ERR_READ_FAILED;
        // The list ended without a trailer: this passes only in non-strict mode and only after at
        // least one verified line.
        if (read == LineRead::kEnd) return !fStrict && verified ? 0 : ERR_CKSUM_MISMATCH;
        const std::string_view text = line.Text();
        // A blank line, or one that starts with a NUL byte, is malformed.
        if (text.empty() || text[0] == '\n') return ERR_CKSUM_MISMATCH;
        if (text[0] == '#') {
            Totals stated;
            // The trailer ends the walk, and nothing after it is read. A line starting with "#"
            // that is not a trailer fails the list.
            return ParseTrailer(text, &stated) && stated == totals && verified ? 0 : ERR_CKSUM_MISMATCH;
        }
        DataLine data;
        if (!ParseDataLine(text, &data)) return ERR_CKSUM_MISMATCH;
        if (const int rc = VerifyDataLine(szDir, data, scratch, &totals); rc != 0) return rc;
        // A last line with no newline ends the walk: strict mode rejects it; otherwise it passes
        // without a trailer.
        if (line.lastInFile) return fStrict ? ERR_CKSUM_MISMATCH : 0;
        verified = true;
    }
}
