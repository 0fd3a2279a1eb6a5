#include "Tests/Support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarnwick::test {

namespace {
constexpr const char* fillerName = ".filler";
}

SmallDisk::SmallDisk(size_t bytes) : path_(folder_.path() / "disk") {
    std::filesystem::create_directory(path_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detached, so a file a test left open does not keep the mount in place.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
    int fd = ::open((path_ / fillerName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'x');
    // Whole blocks first, then single bytes into the last partial block.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::unfill() {
    std::error_code error;
    std::filesystem::remove(path_ / fillerName, error);
}

bool SmallDisk::setReadOnly(bool readOnly) {
    if (!mounted_) return false;
    unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, nullptr) == 0;
}

} // namespace tarnwick::test
