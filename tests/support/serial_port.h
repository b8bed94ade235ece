// A pseudo-terminal standing in for one of the appliance's serial ports:
// the port's path (say "/dev/ttyS1") becomes a link to the slave of a pty
// of the sandbox's own terminal instance; the test reads what programs
// wrote to the port from the master, and the line settings they left from
// the slave, which it holds open so they last after the program closed it.
// Closing the master hangs the line up: the slave's node goes (opening the
// port fails with ENOENT) and writes on a slave still open fail with EIO.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace zelm::test {

class SerialPort {
public:
    explicit SerialPort(std::string path) : path_(std::move(path)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        char name[64] = {};
        if (ptsname_r(master_, name, sizeof(name)) != 0) return;
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::remove(path_.c_str());
        linked_ = slave_ >= 0 && symlink(name, path_.c_str()) == 0;
    }
    ~SerialPort() {
        CloseMaster();
        if (slave_ >= 0) close(slave_);
        if (linked_) std::remove(path_.c_str());
    }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool ok() const { return linked_; }

    // What was written to the port: waits up to two seconds for `expected`
    // bytes, then takes whatever else arrives within a short grace.
    std::string Read(size_t expected) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (master_ >= 0) {
            const bool complete = bytes.size() >= expected;
            if (!complete && std::chrono::steady_clock::now() >= deadline) break;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, complete ? 50 : 10) <= 0) {
                if (complete) break;
                continue;
            }
            char chunk[256];
            const ssize_t n = read(master_, chunk, sizeof(chunk));
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
        }
        return bytes;
    }

    // The line settings as the last program left them.
    termios Settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

    // Changes the line's settings, as another program may have left them.
    void SetSettings(const termios& t) { tcsetattr(slave_, TCSANOW, &t); }

    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    std::string path_;
    int master_ = -1;
    int slave_ = -1;
    bool linked_ = false;
};

}  // namespace zelm::test
