// Files the library keeps in "/tmp", where anyone may plant one first: they
// are believed only when they are regular files (not links) of this user or
// root that no one else may write.
#pragma once

namespace ha {

enum class PrivateFile {
    kMissing,
    kUsable,
    kRefused,  // someone else's, writable by others, or not a regular file (a WARN line says so)
};

PrivateFile CheckPrivateFile(const char* path);

// Creates the file empty with mode 0644 when it is missing; its state afterwards.
PrivateFile MakePrivateFile(const char* path);

}  // namespace ha
