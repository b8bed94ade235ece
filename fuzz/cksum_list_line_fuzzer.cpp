// The checksum list's line splitter, data-line and trailer parsers on
// arbitrary list text: lines never pass 511 characters and lose no byte;
// what parses holds only legal fields and reads back the same once written
// out again.
#include <cstdint>
#include <string>
#include <string_view>

#include "cksum_list_line.h"
#include "fuzz_sandbox.h"

namespace {

using namespace platform_detail::cksum;
using zelm::fuzz::Check;

// A field is non-empty, no longer than max, and holds no space, tab or newline.
bool IsField(std::string_view field, size_t max) {
    return !field.empty() && field.size() <= max && field.find_first_of(" \t\n") == std::string_view::npos;
}

void CheckDataLine(std::string_view text) {
    DataLine line;
    if (!ParseDataLine(text, &line)) return;
    Check(IsField(line.crc, kFieldMax) && IsField(line.sizeText, kFieldMax) && IsField(line.path, kPathMax),
          "data fields are runs of non-blanks within their lengths");
    // Slashes on both ends let one search catch ".." at the start, middle or end: "../a" becomes
    // "/../a/".
    const std::string path = "/" + std::string(line.path) + "/";
    Check(path.find("/../") == std::string::npos, "no PATH goes up");
    // Written out again with single spaces and sizeText as parsed; the reread then compares the
    // numeric size, not the text.
    const std::string again = std::string(line.crc) + " " + std::string(line.sizeText) + " " + std::string(line.path) +
                              " " + std::to_string(line.offset) + " " + std::to_string(line.sample) + "\n";
    DataLine reread;
    Check(ParseDataLine(again, &reread), "a parsed line written out parses");
    Check(reread.crc == line.crc && reread.path == line.path && reread.size == line.size &&
              reread.offset == line.offset && reread.sample == line.sample,
          "a parsed line written out reads the same");
}

void CheckTrailer(std::string_view text) {
    Totals totals;
    if (!ParseTrailer(text, &totals)) return;
    // Each total goes through int32_t before printing, and the whole reread Totals must equal the
    // first by ==.
    const std::string again = "#Zelmcksum " + std::to_string(static_cast<int32_t>(totals.size)) + " " +
                              std::to_string(static_cast<int32_t>(totals.offset)) + " " +
                              std::to_string(static_cast<int32_t>(totals.sample)) + "\n";
    Totals reread;
    Check(ParseTrailer(again, &reread) && reread == totals, "a parsed trailer written out reads the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The reader works on the text in memory; lines are taken until Next returns anything other
    // than kLine.
    ListReader reader(input);
    std::string joined;
    ListLine line;
    LineRead read;
    while ((read = reader.Next(&line)) == LineRead::kLine) {
        Check(line.length <= kLineMax, "a line holds at most 511 characters");
        // A line marked last in the file must not end with a newline.
        Check(!line.lastInFile || line.bytes[line.length - 1] != '\n', "only a line without newline ends the file");
        // Joining every line and comparing with the input at the end proves no byte was lost,
        // added or reordered.
        joined.append(line.bytes, line.length);
        CheckDataLine(line.Text());
        // Every line is tried as a data line; lines starting with '#' are tried as a trailer too.
        if (line.Text().starts_with('#')) CheckTrailer(line.Text());
    }
    Check(read == LineRead::kEnd, "text in memory reads without error");
    Check(joined == input, "the lines are the list, byte for byte");
    return 0;
}
