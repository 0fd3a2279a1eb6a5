/*
 * Turns stat results into stamps: by path, following links yet keeping the inode of a link at the
 * path's own name, or by open descriptor, which knows no link.
 */
#include "TarnwickApp/Support/FileStamp.h"

#include <sys/stat.h>

namespace tarnwick {

FileStamp FileStamp::of(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(status.st_size)};
}

std::optional<FileStamp> FileStamp::ofPath(const std::filesystem::path& path) {
    const auto link = linkAt(path);
    struct stat status {};
    // A missing path, a dangling link or a file that is not regular gives none.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    auto stamp = of(status);
    stamp.link = link;
    return stamp;
}

std::uint64_t FileStamp::linkAt(const std::filesystem::path& path) {
    struct stat status {};
    // lstat leaves the last name unfollowed; a failure or a name that is not a link gives 0.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_ino);
}

std::optional<FileStamp> FileStamp::ofDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return of(status);
}

} // namespace tarnwick
