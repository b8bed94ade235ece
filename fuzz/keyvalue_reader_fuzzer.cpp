// The single-key reader and writer on arbitrary files. Input: the key, a
// newline, the value, a newline, then the file's content.
//
// Besides memory safety it checks that measuring and reading agree, that a
// buffer one byte short is refused, and that a key that was set reads back
// as its value while the other keys keep theirs.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_sandbox.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/strutil.h"

namespace {

using zelm::fuzz::Check;

constexpr char kPath[] = "/tmp/fuzz_keyvalue.conf";
constexpr size_t kOtherKeysChecked = 4;

// The value of `key`, or "" with the reader's result when it has none.
struct Read {
    int result;
    std::string value;
    bool operator==(const Read&) const = default;
};

Read ReadKey(const std::string& key, int flags) {
    const int measured = KWORCFileGetKeyValue(kPath, key.c_str(), nullptr, 0, flags);
    if (measured <= 0) return {measured, ""};
    std::vector<char> exact(static_cast<size_t>(measured));
    Check(KWORCFileGetKeyValue(kPath, key.c_str(), exact.data(), measured, flags) == measured, "measure then read");
    Check(std::strlen(exact.data()) + 1 == static_cast<size_t>(measured), "length + 1");
    if (measured > 1) {
        std::vector<char> shorter(static_cast<size_t>(measured - 1));
        Check(KWORCFileGetKeyValue(kPath, key.c_str(), shorter.data(), measured - 1, flags) == -1 &&
                  KWORCErrGet() == ERR_BUFFER_TOO_SMALL,
              "a buffer one byte short is refused");
    }
    return {measured, exact.data()};
}

std::string Trimmed(std::string text) {
    KWORCStrTrimSpace(text.data(), nullptr);
    return text.c_str();
}

// What every writer refuses: a pair that would end a key early or start a line.
bool IsRefused(const std::string& key, const std::string& value) {
    return key.empty() || key.find_first_of("=\n\r") != std::string::npos ||
           value.find_first_of("\n\r") != std::string::npos;
}

// A key that a written line gives back: not a comment, the same after trimming.
bool ReadsBackAsItself(const std::string& key) {
    return key[0] != '#' && key[0] != ';' && Trimmed(key) == key;
}

// Keys of the first lines of the content, as a reader takes them.
std::vector<std::string> SomeKeysOf(std::string_view content) {
    std::vector<std::string> keys;
    while (!content.empty() && keys.size() < kOtherKeysChecked) {
        const size_t end = content.find('\n');
        std::string line(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        line = line.c_str();
        const size_t equals = line.find_first_not_of('=');
        if (equals == std::string::npos) continue;
        keys.push_back(Trimmed(line.substr(equals, line.find('=', equals) - equals)));
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t keyEnd = input.find('\n');
    if (keyEnd == std::string_view::npos) return 0;
    const size_t valueEnd = input.find('\n', keyEnd + 1);
    if (valueEnd == std::string_view::npos) return 0;
    const std::string key(input.substr(0, keyEnd));
    const std::string value(input.substr(keyEnd + 1, valueEnd - keyEnd - 1));
    const std::string_view content = input.substr(valueEnd + 1);
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return 0;
    zelm::fuzz::WriteFile(kPath, content);

    ReadKey(key, 0);
    ReadKey(key, KWOR_FILE_LAST_MATCH);
    platform::SzListPtr sections(KWORCSzListAlloc(0));
    KWORCFileEnumSection(kPath, sections.Address());

    std::vector<std::pair<std::string, Read>> others;
    for (const std::string& other : SomeKeysOf(content)) {
        if (other != key) others.emplace_back(other, ReadKey(other, 0));
    }
    const int set = KWORCFileSetKeyValue(kPath, key.c_str(), value.c_str(), nullptr);
    if (IsRefused(key, value)) {
        Check(set == -1 && KWORCErrGet() == ERR_BAD_PARAMETER, "keys and values that inject lines are refused");
        return 0;
    }
    Check(set == 1, "a writable key is set");
    if (!ReadsBackAsItself(key)) return 0;
    const Read back = ReadKey(key, 0);
    const std::string trimmed = Trimmed(value);
    Check(value.empty() ? back.result == 0 : back == Read{static_cast<int>(trimmed.size() + 1), trimmed},
          "a key that was set reads back as its value");
    for (const auto& [other, before] : others) Check(ReadKey(other, 0) == before, "other keys keep their values");
    return 0;
}
