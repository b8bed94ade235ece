// Reading the keys of a version file into a version record, shared by the
// installed-system and package readers: one table row per key, read in
// table order, each converted and range-checked as it is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "text_copy.h"

namespace updater_detail {

// KWORCFileGetKeyValue into a zero-filled buffer of nBytes: > 0 read, 0 absent,
// < 0 failed (a value of nBytes characters or more does not fit). *pText
// stays empty unless the key was read.
int ReadVersionKey(const char* szPath, const char* szKey, int nBytes, std::string* pText);

// Decimal text with strtol's rules: leading blanks and a sign, trailing text
// ignored, no digits is 0. False when the number does not fit the field.
bool ParseDecimal(const std::string& text, int32_t* pValue);
bool ParseDecimal(const std::string& text, int64_t* pValue);

// major * 100 + minor % 100 (the remainder takes minor's sign); false when
// it does not fit 32 bits.
bool ComposeVersion(int32_t major, int32_t minor, int32_t* pVersion);

// A package's VERSION is a non-empty regular file its owner may read.
bool IsReadableVersionFile(const std::string& path);

// A failed key: "%s:%d <szFailure>", or "%s:%d <szFailure> <szPath>" when a path is given.
void LogVersionKeyFailure(const char* szFailure, const char* szPath);

// Stores a key's text into Record's field: numbers converted, texts cut at the field's size.
template <auto Member, typename Record>
bool StoreVersionField(Record& record, const std::string& text) {
    auto& field = record.*Member;
    if constexpr (std::is_array_v<std::remove_reference_t<decltype(field)>>) {
        UPDTCopyCut(field, text);
        return true;
    } else {
        return ParseDecimal(text, &field);
    }
}

template <typename Record>
struct VersionKey {
    const char* szKey;
    int nBytes;              // the read buffer, terminating NUL included
    int nError;              // result code when missing or invalid; 0: optional key
    const char* szFailure;   // log text when missing or invalid (for an optional key: when unreadable); NULL: none
    bool (*pStore)(Record&, const std::string&);
};

// Reads the keys in table order into *pRecord and their texts into *pTexts;
// stops at the first required key that is missing or invalid. Its result
// code, or 0. szLogPath: the path the failure lines name, or NULL.
template <typename Record, size_t N>
int ReadVersionKeys(const char* szPath, const VersionKey<Record> (&keys)[N], Record* pRecord,
                    std::array<std::string, N>* pTexts, const char* szLogPath) {
    for (size_t i = 0; i < N; ++i) {
        const VersionKey<Record>& key = keys[i];
        std::string& text = (*pTexts)[i];
        const int got = ReadVersionKey(szPath, key.szKey, key.nBytes, &text);
        const bool optional = key.nError == 0;
        if ((got > 0 || (optional && got == 0)) && key.pStore(*pRecord, text)) continue;
        if (key.szFailure != nullptr) LogVersionKeyFailure(key.szFailure, szLogPath);
        if (!optional) return key.nError;
    }
    return 0;
}

}  // namespace updater_detail
