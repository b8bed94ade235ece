// sandbox: runs one command inside a private, throw-away appliance root.
//
//   sandbox [--syslog HOSTFILE] [--dev HOSTNODE]... [--preload LIB]... [--keep DIR]...
//           [--net] [--] COMMAND [ARG]...
//
// The command sees the host's file tree through an overlay whose writable
// layer lives in memory, fresh /tmp, /run and /var/log, a private /dev, its
// own /proc with a writable tmpfs over /proc/sys/kernel, and private IPC and
// UTS namespaces. Lines sent to /dev/log are captured into /run/sim/syslog
// inside the sandbox (and appended to HOSTFILE when given). Everything goes
// away with the command; the exit status is the command's (128 + signal when
// it was killed, 125 when the sandbox itself could not be set up).
// --preload adds LIB to the sandbox's own /etc/ld.so.preload, so every
// program started inside loads it, also those started with a cleared
// environment.
// --net gives the command a network namespace of its own (loopback up) and
// /dev/net/tun, so tests can make interfaces the host never sees.
// --keep DIR (and always the working directory and the preloaded libraries'
// directories) stays visible inside, copy on
// write like the rest of the host tree, even when it lies below one of the
// fresh mounts (a checkout under /tmp, say).

#include <fcntl.h>
#include <linux/loop.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSetupFailed = 125;
constexpr char kSyncPrefix[] = "\x01sandbox-sync ";

// Device nodes every appliance has; loop devices are added when the host has them.
constexpr const char* kBaseDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

// Kernel entries copied into the private /proc/sys/kernel so ordinary
// programs keep working; the appliance's own entries are added by tests.
constexpr const char* kKernelEntries[] = {"ostype",      "osrelease", "version", "hostname",
                                          "domainname",  "ngroups_max", "pid_max", "cap_last_cap",
                                          "overflowuid", "overflowgid"};

[[noreturn]] void Die(const std::string& step) {
    std::fprintf(stderr, "sandbox: %s: %s\n", step.c_str(), std::strerror(errno));
    _exit(kSetupFailed);
}

void Check(bool ok, const std::string& step) {
    if (!ok) Die(step);
}

void Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
           const char* data = nullptr) {
    Check(mount(source.c_str(), target.c_str(), type, flags, data) == 0, "mount " + target);
}

void MakeDirs(const std::string& path, mode_t mode = 0755) {
    std::error_code ec;
    fs::create_directories(path, ec);
    Check(!ec && chmod(path.c_str(), mode) == 0, "mkdir " + path);
}

void WriteFile(const std::string& path, std::string_view text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "create " + path);
    Check(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "write " + path);
    close(fd);
}

void BindNode(const std::string& hostNode, const std::string& target) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    Check(fd >= 0, "create " + target);
    close(fd);
    Mount(hostNode, target, nullptr, MS_BIND);
}

struct Options {
    std::string hostSyslog;
    std::vector<std::string> extraDevices;
    std::vector<std::string> preload;
    std::vector<std::string> keep;
    bool privateNetwork = false;
    std::vector<char*> command;
};

Options ParseOptions(int argc, char** argv) {
    Options opt;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if ((arg == "--syslog" || arg == "--dev") && i + 1 < argc) {
            (arg == "--syslog" ? opt.hostSyslog = argv[++i] : opt.extraDevices.emplace_back(argv[++i]));
            continue;
        }
        if (arg == "--preload" && i + 1 < argc) {
            std::error_code ec;
            const fs::path lib = fs::canonical(argv[++i], ec);
            if (ec) {
                std::fprintf(stderr, "sandbox: --preload %s: %s\n", argv[i], ec.message().c_str());
                _exit(kSetupFailed);
            }
            opt.preload.push_back(lib);
            continue;
        }
        if (arg == "--net") {
            opt.privateNetwork = true;
            continue;
        }
        if (arg == "--keep" && i + 1 < argc) {
            opt.keep.emplace_back(argv[++i]);
            continue;
        }
        if (arg.starts_with("--")) {
            std::fprintf(stderr,
                         "usage: sandbox [--syslog FILE] [--dev NODE]... [--preload LIB]... [--keep DIR]... [--net] [--] "
                         "COMMAND [ARG]...\n");
            _exit(kSetupFailed);
        }
        break;
    }
    for (; i < argc; ++i) opt.command.push_back(argv[i]);
    opt.command.push_back(nullptr);
    if (opt.command.size() == 1) {
        std::fprintf(stderr, "sandbox: no command\n");
        _exit(kSetupFailed);
    }
    return opt;
}

void PopulateDev(const std::string& dev, const Options& opt) {
    Mount("sandbox-dev", dev, "tmpfs", MS_NOSUID, "mode=0755");
    for (const char* name : kBaseDevices) BindNode(std::string("/dev/") + name, dev + "/" + name);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        std::string name = entry.path().filename();
        if (name == "loop-control" || (name.starts_with("loop") && name.size() > 4 &&
                                       std::isdigit(static_cast<unsigned char>(name[4])))) {
            BindNode(entry.path(), dev + "/" + name);
        }
    }
    for (const auto& node : opt.extraDevices) BindNode(node, dev + "/" + fs::path(node).filename().string());
    if (opt.privateNetwork) {
        MakeDirs(dev + "/net");
        BindNode("/dev/net/tun", dev + "/net/tun");
    }
    MakeDirs(dev + "/shm", 01777);
    Mount("sandbox-shm", dev + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
    MakeDirs(dev + "/pts");
    // A private terminal instance: tests stand pseudo-terminals in for the
    // appliance's serial ports without seeing or touching the host's.
    Mount("sandbox-pts", dev + "/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620");
    Check(symlink("pts/ptmx", (dev + "/ptmx").c_str()) == 0, "symlink /dev/ptmx");
    Check(symlink("/proc/self/fd", (dev + "/fd").c_str()) == 0, "symlink /dev/fd");
    Check(symlink("/proc/self/fd/0", (dev + "/stdin").c_str()) == 0, "symlink /dev/stdin");
    Check(symlink("/proc/self/fd/1", (dev + "/stdout").c_str()) == 0, "symlink /dev/stdout");
    Check(symlink("/proc/self/fd/2", (dev + "/stderr").c_str()) == 0, "symlink /dev/stderr");
}

// The new network namespace starts with its loopback down.
void BringUpLoopback() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0, "socket for lo");
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    Check(ioctl(fd, SIOCGIFFLAGS, &request) == 0, "lo flags");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    Check(ioctl(fd, SIOCSIFFLAGS, &request) == 0, "lo up");
    close(fd);
}

int BindSyslogSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    Check(fd >= 0, "socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    Check(path.size() < sizeof(addr.sun_path), "socket path too long");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    Check(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0, "bind " + path);
    Check(chmod(path.c_str(), 0666) == 0, "chmod " + path);
    int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return fd;
}

// Mount points the sandbox replaces with fresh ones; host directories below
// them are hidden unless kept.
constexpr std::string_view kFreshMounts[] = {"/tmp", "/run", "/var/log", "/dev", "/proc", "/sys"};

bool IsBelow(std::string_view path, std::string_view dir) {
    return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

// A host directory that a fresh mount would hide, held open so it can still
// be reached after the scratch area covers the host's /tmp.
struct KeptDir {
    std::string path;
    int fd;
};

std::vector<KeptDir> OpenKeptDirs(const Options& opt, const std::string& cwd) {
    std::vector<std::string> paths = opt.keep;
    paths.push_back(cwd);
    for (const auto& lib : opt.preload) paths.push_back(fs::path(lib).parent_path());
    std::vector<std::string> hidden;
    for (const auto& path : paths) {
        std::error_code ec;
        const std::string canonical = fs::canonical(path, ec);
        if (ec) continue;
        for (std::string_view fresh : kFreshMounts) {
            if (IsBelow(canonical, fresh) && canonical != fresh) hidden.push_back(canonical);
        }
    }
    // A directory below another kept one is already visible through it.
    std::sort(hidden.begin(), hidden.end());
    std::vector<KeptDir> kept;
    for (const auto& path : hidden) {
        if (!kept.empty() && IsBelow(path, kept.back().path)) continue;
        const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        Check(fd >= 0, "open " + path);
        kept.push_back({path, fd});
    }
    return kept;
}

// Shows each kept directory at its own path inside the root, through an
// overlay of its own so writes stay inside the sandbox.
void MountKeptDirs(const std::string& base, const std::string& root, const std::vector<KeptDir>& kept) {
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::string hold = base + "/keep/" + std::to_string(i);
        for (const char* dir : {"/lower", "/upper", "/work"}) MakeDirs(hold + dir);
        Mount("/proc/self/fd/" + std::to_string(kept[i].fd), hold + "/lower", nullptr, MS_BIND | MS_REC);
        MakeDirs(root + kept[i].path);
        const std::string layers =
            "lowerdir=" + hold + "/lower,upperdir=" + hold + "/upper,workdir=" + hold + "/work";
        Mount("sandbox-keep", root + kept[i].path, "overlay", 0, layers.c_str());
        close(kept[i].fd);
    }
}

// Builds the appliance root under `base` and returns its path.
std::string BuildRoot(const std::string& base, const Options& opt) {
    const std::string root = base + "/root";
    MakeDirs(base + "/upper");
    MakeDirs(base + "/work");
    MakeDirs(root);
    const std::string layers = "lowerdir=/,upperdir=" + base + "/upper,workdir=" + base + "/work";
    Mount("sandbox-root", root, "overlay", 0, layers.c_str());

    for (const char* dir : {"/tmp", "/run", "/var/log"}) {
        MakeDirs(root + dir);
        Mount("sandbox" + std::string(dir), root + dir, "tmpfs", MS_NOSUID | MS_NODEV,
              std::string_view(dir) == "/tmp" ? "mode=1777" : "mode=0755");
    }
    PopulateDev(root + "/dev", opt);
    MakeDirs(root + "/sys");
    Mount("/sys", root + "/sys", nullptr, MS_BIND | MS_REC);
    Mount("none", root + "/sys", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY);
    if (!opt.preload.empty()) {
        std::string list;
        if (std::ifstream host{"/etc/ld.so.preload"}) {
            std::stringstream text;
            text << host.rdbuf();
            list = text.str();
            if (!list.empty() && list.back() != '\n') list += '\n';
        }
        for (const auto& lib : opt.preload) list += lib + "\n";
        WriteFile(root + "/etc/ld.so.preload", list);
    }
    MakeDirs(root + "/run/sim");
    WriteFile(root + "/run/sim/sandbox", "1\n");
    WriteFile(root + "/run/sim/syslog", "");
    return root;
}

// Runs as pid 1 of the new pid namespace: mounts /proc, enters the root,
// starts the command and reaps every orphan until the command is done.
[[noreturn]] void RunInit(const std::string& root, const std::string& cwd, const Options& opt) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::pair<std::string, std::string>> kernel;
    for (const char* name : kKernelEntries) {
        std::ifstream in(std::string("/proc/sys/kernel/") + name);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            kernel.emplace_back(name, text.str());
        }
    }
    Mount("proc", root + "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
    Mount("sandbox-kernel", root + "/proc/sys/kernel", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
    for (const auto& [name, text] : kernel) WriteFile(root + "/proc/sys/kernel/" + name, text);

    Check(chroot(root.c_str()) == 0, "chroot");
    if (cwd.empty() || chdir(cwd.c_str()) != 0) Check(chdir("/") == 0, "chdir /");

    pid_t command = fork();
    Check(command >= 0, "fork");
    if (command == 0) {
        execvp(opt.command[0], opt.command.data());
        std::fprintf(stderr, "sandbox: %s: %s\n", opt.command[0], std::strerror(errno));
        _exit(127);
    }
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) _exit(kSetupFailed);
        if (pid == command) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

class SyslogPump {
public:
    // hostFd: the host's copy of the capture, or -1.
    SyslogPump(int sock, const std::string& root, int hostFd) : sock_(sock), root_(root), host_(hostFd) {
        inside_ = open((root + "/run/sim/syslog").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        Check(inside_ >= 0, "open capture");
    }

    // Reads every datagram that is waiting; returns when the socket is empty.
    void Drain() {
        std::vector<char> buf(1 << 16);
        for (;;) {
            ssize_t n = recv(sock_, buf.data(), buf.size(), 0);
            if (n < 0) return;
            std::string_view line(buf.data(), static_cast<size_t>(n));
            while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.remove_suffix(1);
            if (line.starts_with(kSyncPrefix)) {
                AcknowledgeSync(line.substr(sizeof(kSyncPrefix) - 1));
                continue;
            }
            std::string text(line);
            for (char& c : text) {
                if (c == '\n') c = ' ';
            }
            text += '\n';
            Append(inside_, text);
            if (host_ >= 0) Append(host_, text);
        }
    }

private:
    static void Append(int fd, const std::string& text) {
        if (write(fd, text.data(), text.size()) < 0) std::perror("sandbox: capture");
    }

    // Everything sent before the sync datagram is in the capture now.
    void AcknowledgeSync(std::string_view nonce) {
        const std::string path = root_ + "/run/sim/syslog.sync";
        WriteFile(path + ".new", nonce);
        rename((path + ".new").c_str(), path.c_str());
    }

    int sock_;
    std::string root_;
    int host_;
    int inside_ = -1;
};

// Loop devices whose backing file lives inside this sandbox.
std::vector<std::string> LoopDevicesUnder(const std::string& base) {
    std::vector<std::string> devices;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        std::string name = entry.path().filename();
        if (!name.starts_with("loop")) continue;
        std::ifstream in(entry.path() / "loop" / "backing_file");
        std::string backing;
        if (in && std::getline(in, backing) && backing.starts_with(base + "/")) devices.push_back("/dev/" + name);
    }
    return devices;
}

void DetachLoopDevices(const std::vector<std::string>& devices) {
    for (const auto& dev : devices) {
        int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (ioctl(fd, LOOP_CLR_FD, 0) != 0 && errno != ENXIO) std::perror(("sandbox: detach " + dev).c_str());
        close(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = ParseOptions(argc, argv);
    std::string cwd;
    if (char* dir = getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }

    // Opened before the namespace hides the host's /tmp.
    int hostSyslog = -1;
    if (!opt.hostSyslog.empty()) {
        hostSyslog = open(opt.hostSyslog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        Check(hostSyslog >= 0, "open " + opt.hostSyslog);
    }

    Check(unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWPID | (opt.privateNetwork ? CLONE_NEWNET : 0)) == 0,
          "unshare");
    if (opt.privateNetwork) BringUpLoopback();
    Mount("none", "/", nullptr, MS_REC | MS_PRIVATE);
    // Held in this namespace (a mount of another one cannot be bound here)
    // before the scratch area hides them.
    const std::vector<KeptDir> kept = OpenKeptDirs(opt, cwd);
    // The scratch area hides the host's /tmp in this namespace only; its
    // name carries our pid so loop devices can be traced back to us.
    Mount("sandbox-scratch", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700");
    const std::string base = "/tmp/sandbox-" + std::to_string(getpid());
    const std::string root = BuildRoot(base, opt);
    MountKeptDirs(base, root, kept);
    const int sock = BindSyslogSocket(root + "/dev/log");
    SyslogPump pump(sock, root, hostSyslog);

    pid_t init = fork();
    Check(init >= 0, "fork");
    if (init == 0) RunInit(root, cwd, opt);

    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, init, 0));
    Check(pidfd >= 0, "pidfd_open");
    pollfd fds[2] = {{sock, POLLIN, 0}, {pidfd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) Die("poll");
        if (fds[0].revents & POLLIN) pump.Drain();
        if (fds[1].revents & POLLIN) break;
    }
    int status = 0;
    while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    pump.Drain();

    const auto loops = LoopDevicesUnder(base);
    Check(chdir("/") == 0, "chdir /");
    umount2("/tmp", MNT_DETACH);
    DetachLoopDevices(loops);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
