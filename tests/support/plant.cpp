/*
 * Sets up root-owned targets and hostile filesystem objects planted by an unprivileged local user,
 * so tests can check that code handling a path does not follow or disturb them. PlantTargets
 * creates a root file with mode 0600 and an empty root directory with mode 0755, and
 * PlantTargetsUntouched checks that both are still exactly as made. PlantAt creates each object in
 * a forked child that has dropped to kLocalUser. For a FIFO it also forks a writer, which holds
 * the FIFO open until the returned Planted object is destroyed. Call PlantTargets first, so the
 * links and PlantTargetsUntouched have something to refer to.
 */
#include "support/plant.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/sim.h"

namespace zelm::test {
namespace {

// Supplementary groups and gid must be dropped before the uid: once the uid is no longer root, the
// process may not change them any more.
bool BecomeLocalUser() {
    return setgroups(0, nullptr) == 0 && setresgid(kLocalUser, kLocalUser, kLocalUser) == 0 &&
           setresuid(kLocalUser, kLocalUser, kLocalUser) == 0;
}

}  // namespace

void PlantTargets() {
    // Removing first clears whatever an earlier case left at these paths, including a link or a
    // directory where a file belongs.
    std::filesystem::remove_all(kRootSecret);
    std::filesystem::remove_all(kRootDirectory);
    WriteTextFile(kRootSecret, kRootSecretText);
    // The mode is set explicitly, whatever mode WriteTextFile created the file with.
    ASSERT_EQ(chmod(kRootSecret, 0600), 0);
    ASSERT_EQ(mkdir(kRootDirectory, 0755), 0);
}

bool PlantTargetsUntouched() {
    struct stat file {};
    struct stat dir {};
    // lstat does not follow links, so a link put in place of a target fails the S_ISREG or S_ISDIR
    // test. Mode, owner 0, the file's text and the directory being empty must all still match.
    return lstat(kRootSecret, &file) == 0 && S_ISREG(file.st_mode) && (file.st_mode & 07777) == 0600 &&
           file.st_uid == 0 && ReadTextFile(kRootSecret) == kRootSecretText && lstat(kRootDirectory, &dir) == 0 &&
           S_ISDIR(dir.st_mode) && (dir.st_mode & 07777) == 0755 && dir.st_uid == 0 &&
           std::filesystem::is_empty(kRootDirectory);
}

const char* NameOf(Plant plant) {
    switch (plant) {
        case Plant::kLinkToRootFile: return "a link to root's file";
        case Plant::kLinkToRootDirectory: return "a link to root's directory";
        case Plant::kFifoHeldOpen: return "a FIFO held open by a writer";
        case Plant::kUserFile: return "a file of another user";
        case Plant::kUserDirectory: return "a directory of another user";
    }
    return "?";
}

// writer_ is positive only for a planted FIFO; killing and reaping the writer releases the FIFO
// and leaves no zombie behind.
Planted::~Planted() {
    if (writer_ > 0) {
        kill(writer_, SIGKILL);
        waitpid(writer_, nullptr, 0);
    }
}

bool AsLocalUser(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    // The child returns 0 only when both the drop to the local user and body succeed; a fork
    // failure gives false.
    if (pid == 0) _exit(BecomeLocalUser() && body() ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Planted PlantAt(const std::string& path, Plant plant, const std::string& content) {
    const bool planted = AsLocalUser([&] {
        switch (plant) {
            case Plant::kLinkToRootFile: return symlink(kRootSecret, path.c_str()) == 0;
            case Plant::kLinkToRootDirectory: return symlink(kRootDirectory, path.c_str()) == 0;
            // mkfifo's mode is reduced by the umask, so chmod sets 0666 outright.
            case Plant::kFifoHeldOpen: return mkfifo(path.c_str(), 0666) == 0 && chmod(path.c_str(), 0666) == 0;
            case Plant::kUserFile: {
                // O_EXCL makes the plant fail when anything already exists at the path.
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                const bool written = fd >= 0 && write(fd, content.data(), content.size()) ==
                                                    static_cast<ssize_t>(content.size());
                // The descriptor is closed even when the write fell short, and the result is still
                // false in that case.
                return fd >= 0 && close(fd) == 0 && written;
            }
            case Plant::kUserDirectory:
                // The directory holds a subdirectory with a link to root's file and an empty file,
                // so recursive handling meets both.
                return mkdir(path.c_str(), 0755) == 0 && mkdir((path + "/inner").c_str(), 0755) == 0 &&
                       symlink(kRootSecret, (path + "/inner/secret").c_str()) == 0 &&
                       close(open((path + "/inner/file").c_str(), O_WRONLY | O_CREAT, 0644)) == 0;
        }
        return false;
    });
    EXPECT_TRUE(planted) << "could not plant " << NameOf(plant) << " at " << path;
    // Only a FIFO needs a process that keeps it open.
    if (!planted || plant != Plant::kFifoHeldOpen) return Planted();

    // The writer keeps both ends open: an open never waits, a read does.
    int ready[2];
    // The pipe lets the parent wait until the writer really holds the FIFO.
    if (pipe(ready) != 0) return Planted();
    const pid_t writer = fork();
    if (writer == 0) {
        close(ready[0]);
        const int fd = BecomeLocalUser() ? open(path.c_str(), O_RDWR) : -1;
        // One byte tells the parent the open succeeded; pause then keeps the writer alive until
        // the destructor kills it.
        if (fd >= 0) (void)!write(ready[1], "x", 1);
        close(ready[1]);
        if (fd >= 0) pause();
        _exit(1);
    }
    // With the parent's write end closed, a writer that fails closes the last write end, so the
    // read sees end of file and holding is false.
    close(ready[1]);
    char byte = 0;
    const bool holding = writer > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    EXPECT_TRUE(holding) << "no writer holds the FIFO at " << path;
    return Planted(writer);
}


}  // namespace zelm::test
