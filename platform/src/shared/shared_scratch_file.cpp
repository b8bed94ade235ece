#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/shared_path.h"

namespace platform {

ScratchFile::ScratchFile(std::string_view prefix) : path_(std::string(prefix) + "XXXXXX") {
    // mkostemp creates the name exclusively with mode 0600: nobody else can
    // have planted it or read it.
    fd_.reset(mkostemp(path_.data(), O_CLOEXEC));
    if (!fd_) path_.clear();
}

ScratchFile::~ScratchFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace platform
