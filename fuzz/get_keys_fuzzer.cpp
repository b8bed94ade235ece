// The whole-file readers and the multi-key rewrite on arbitrary files. Input:
// one byte choosing the separators, then the file's content.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "platform/errors.h"
#include "platform/keyvalue.h"
#include "platform/szhash.h"

namespace {

using platform::SzHashPtr;
using platform::SzListPtr;
using zelm::fuzz::Check;

constexpr char kPath[] = "/tmp/fuzz_get_keys.conf";
constexpr const char* kSeparators[] = {"=", " \t", "=:", ""};

// Every key the enumeration lists is found, and the count is nEntry.
void CheckHash(const KWORSZHASH* hash) {
    SzListPtr keys(KWORCSzListAlloc(0));
    Check(KWORCSzHashEnumKey(hash, keys.Address()) == hash->nEntry, "enumeration count");
    for (int i = 0; i < keys->nItem; ++i) Check(KWORCSzHashGetValue(hash, keys->rgszItem[i]) != nullptr, "listed key is found");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelm::fuzz::RequireSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* separators = kSeparators[data[0] % std::size(kSeparators)];
    zelm::fuzz::WriteFile(kPath, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    SzHashPtr all(KWORCSzHashAlloc(0));
    const int count = KWORCFileGetKeys(kPath, nullptr, all.Address(), separators);
    Check(count == all->nEntry, "the result is the entry count");
    CheckHash(all.Get());

    // Ask again for a few of the keys found, and one that no line can hold
    // (a key ends before the separator that precedes the newline).
    SzListPtr wanted(KWORCSzListAlloc(0));
    KWORCSzHashEnumKey(all.Get(), wanted.Address());
    while (wanted->nItem > 3) KWORCSzListRemoveLast(wanted.Get());
    KWORCSzListAppend(wanted.Address(), "missing\n");
    SzHashPtr some(KWORCSzHashAlloc(0));
    Check(KWORCFileGetKeys(kPath, wanted.Get(), some.Address(), separators) == wanted->nItem - 1,
          "every wanted key that exists is found once");
    CheckHash(some.Get());

    SzHashPtr pairs(KWORCSzHashAlloc(0));
    KWORCFileGetPair(kPath, pairs.Address());
    CheckHash(pairs.Get());
    SzListPtr lines(KWORCSzListAlloc(0));
    KWORCFileReadLines(kPath, lines.Address());

    // Rewrite: set the pairs read, drop one key; the file stays readable.
    SzHashPtr remove(KWORCSzHashAlloc(0));
    if (wanted->nItem > 1) KWORCSzHashSetValue(remove.Address(), wanted->rgszItem[0], "");
    const int rewritten = KWORCFileSetKeys(kPath, pairs.Get(), remove.Get(), nullptr);
    Check(rewritten >= 0 || KWORCErrGet() == ERR_BAD_PARAMETER, "a rewrite fails only on keys it cannot write");
    SzHashPtr after(KWORCSzHashAlloc(0));
    Check(KWORCFileGetPair(kPath, after.Address()) >= 0, "the rewritten file reads");
    return 0;
}
