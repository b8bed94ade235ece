/*
 * Parses node status text of "host:words" lines into a map from host to status bits. Each known
 * word that appears after the colon ORs its bit into the host's value.
 */
#include "ha/node.h"

namespace ha {

std::unordered_map<std::string, int> ParseNodeStatus(std::string_view content) {
    std::unordered_map<std::string, int> bits;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        // A last line without a newline is taken whole and empties the content.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        const size_t colon = line.find(':');
        // Lines without a colon are skipped; a line with a colon but no known word maps its host
        // to 0.
        if (colon == std::string_view::npos) continue;
        // Nothing is trimmed: "node :" names the host "node ", not "node".
        const std::string_view words = line.substr(colon + 1);
        int found = 0;
        for (const HACrmWord& word : kHACrmWords) {
            // This is a substring search, so a known word inside a longer word also sets its bit.
            if (words.find(word.word) != std::string_view::npos) found |= word.bit;
        }
        // When a host appears on several lines, the last line's bits replace the earlier ones.
        bits[std::string(line.substr(0, colon))] = found;
    }
    return bits;
}

}  // namespace ha
