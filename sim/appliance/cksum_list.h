// Writes update checksum lists ("checksum.zelm") the way an update package's
// maker does, for the tests and the demo: from the list's own writer rule,
// sharing no code with the platform's verifier, so the two can disagree.
// Runs inside sim/sandbox, where "/usr/bin/cksum" is the stand-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct CksumEntry {
    std::string file;      // relative to the list's directory
    std::string listedAs;  // the PATH written; "" for `file` itself
};

// The data line (with its newline) for `entry` of `dir`, or nullopt when the
// file cannot be read or the checksum program fails. The sample offset is
// drawn at random unless `sampleOffset` is given.
std::optional<std::string> CksumListLine(const std::string& dir, const CksumEntry& entry,
                                         std::optional<int> sampleOffset = std::nullopt);

// "#Zelmcksum SIZE OFFSET SAMPLE\n" over the data lines in `lines`.
std::string CksumTrailer(const std::string& lines);

// Writes "<dir>/checksum.zelm" for the entries, with a trailer when asked;
// returns "" or what went wrong.
std::string WriteCksumList(const std::string& dir, const std::vector<CksumEntry>& entries, bool withTrailer);

}  // namespace sim
