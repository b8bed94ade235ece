// What a local user without privileges can put at a fixed path in "/tmp"
// before a program running as root gets there: a link to one of root's
// files or directories, a FIFO that a writer holds open (a read waits for
// ever), a file or a directory of their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/in_child.h"

namespace zelm::test {

// The planter's uid and gid: nobody in particular, and not root.
inline constexpr uid_t kLocalUser = 4321;

// One of root's files (mode 0600) and directories (0755), what the links
// point at; PlantTargets() makes them afresh.
inline constexpr char kRootSecret[] = "/root-secret";
inline constexpr char kRootSecretText[] = "root's own\n";
inline constexpr char kRootDirectory[] = "/root-directory";
void PlantTargets();

// True when both targets are as PlantTargets() left them: same content, mode,
// owner, and an empty directory.
bool PlantTargetsUntouched();

enum class Plant {
    kLinkToRootFile,
    kLinkToRootDirectory,
    kFifoHeldOpen,
    kUserFile,       // holding the content given to PlantAt
    kUserDirectory,  // with a file inside, and a link to root's file
};

inline constexpr Plant kEveryPlant[] = {Plant::kLinkToRootFile, Plant::kLinkToRootDirectory, Plant::kFifoHeldOpen,
                                        Plant::kUserFile, Plant::kUserDirectory};

const char* NameOf(Plant plant);

// What was planted; a FIFO's writer is stopped when it goes.
class Planted {
public:
    Planted() = default;
    explicit Planted(pid_t writer) : writer_(writer) {}
    Planted(Planted&& other) noexcept : writer_(other.writer_) { other.writer_ = -1; }
    Planted& operator=(Planted&&) = delete;
    ~Planted();

private:
    pid_t writer_ = -1;
};

// Plants `plant` at `path` as kLocalUser (the path's directory must let that
// user in); fails the test when it could not.
[[nodiscard]] Planted PlantAt(const std::string& path, Plant plant, const std::string& content = "planted\n");

// Runs `body` as kLocalUser in a child process; false when it failed.
bool AsLocalUser(const std::function<bool()>& body);

}  // namespace zelm::test
