#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace tarnwick::test {

// Tests that check which port from 5173 a server takes, or that it is given back, take turns
// across test processes and test runs on the same machine. The wait is bounded: the tests work
// out their ports when they run, so going ahead after it only risks a rare clash.
class DevServerPortLock {
public:
    DevServerPortLock() {
        auto path = std::filesystem::temp_directory_path() / "tarnwick-dev-server-ports.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        for (int tries = 0; fd_ >= 0 && tries < 1200 && flock(fd_, LOCK_EX | LOCK_NB) != 0; ++tries) usleep(100000);
    }
    ~DevServerPortLock() {
        if (fd_ >= 0) close(fd_);
    }
    DevServerPortLock(const DevServerPortLock&) = delete;
    DevServerPortLock& operator=(const DevServerPortLock&) = delete;

private:
    int fd_ = -1;
};

// Holds a port on 127.0.0.1 (bound and listening) until destroyed.
class HeldPort {
public:
    explicit HeldPort(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As servers do: a port whose old connections linger in TIME_WAIT is free.
        int yes = 1;
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HeldPort() {
        if (fd_ >= 0) close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool isHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace tarnwick::test
