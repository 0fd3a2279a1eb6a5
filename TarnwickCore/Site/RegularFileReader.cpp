#include "TarnwickCore/Site/RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <limits>

namespace tarnwick::RegularFileReader {

namespace fs = std::filesystem;

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Checks that an opened descriptor is a regular file and makes its reads blocking again.
std::expected<std::pair<FileHandle, size_t>, Failure> checkedRegular(FileHandle handle) {
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0) return std::unexpected(Failure{errno});
    if (!S_ISREG(info.st_mode)) return std::unexpected(Failure{Failure::notRegular});
    int flags = ::fcntl(handle.get(), F_GETFL);
    if (flags >= 0) ::fcntl(handle.get(), F_SETFL, flags & ~O_NONBLOCK);
    return std::pair{std::move(handle), static_cast<size_t>(info.st_size)};
}

// A socket, or a device without a driver, cannot be opened at all; it is no regular file either.
Failure openFailure(int code) {
    if (code == ENXIO || code == ENODEV) return Failure{Failure::notRegular};
    return Failure{code};
}

// A failure met on the way down: a component that is no longer a folder, or now a link, means
// the folder changed under the request.
Failure walkFailure(int code) {
    return Failure{code, code == ELOOP || code == ENOTDIR || code == EXDEV};
}

} // namespace

bool isInside(const fs::path& file, const fs::path& root) {
    auto fileIt = file.begin();
    for (auto rootIt = root.begin(); rootIt != root.end(); ++rootIt, ++fileIt) {
        // A trailing empty component ("/site/") matches anything.
        if (rootIt->empty()) continue;
        if (fileIt == file.end() || *fileIt != *rootIt) return false;
    }
    return fileIt != file.end();
}

std::expected<FileHandle, Failure> openFolderBeneath(int base, const fs::path& relative) {
    FileHandle folder(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::unexpected(Failure{errno});
    for (const auto& component : relative) {
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::unexpected(Failure{EXDEV, true});
        FileHandle next(::openat(folder.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(walkFailure(errno));
        folder = std::move(next);
    }
    return folder;
}

std::expected<std::pair<FileHandle, size_t>, Failure> openRegular(const fs::path& file) {
    FileHandle handle(::open(file.c_str(), readFlags));
    if (!handle) return std::unexpected(openFailure(errno));
    return checkedRegular(std::move(handle));
}

std::expected<std::pair<FileHandle, size_t>, Failure> openRegularBeneath(const fs::path& root, const fs::path& file) {
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::unexpected(Failure{ec.value()});
    fs::path realFile = fs::canonical(file, ec);
    if (ec) return std::unexpected(Failure{ec.value()});
    if (!isInside(realFile, realRoot)) return std::unexpected(Failure{EXDEV, true});

    // The resolved path holds no link, "." or "..": every component is walked without
    // following links, so what was checked above is exactly what is opened.
    FileHandle rootFolder(::open(realRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFolder) return std::unexpected(Failure{errno});
    auto folder = openFolderBeneath(rootFolder.get(), realFile.parent_path().lexically_relative(realRoot));
    if (!folder) return std::unexpected(folder.error());
    FileHandle handle(::openat(folder->get(), realFile.filename().c_str(), readFlags | O_NOFOLLOW));
    if (!handle) return std::unexpected(errno == ENXIO || errno == ENODEV ? openFailure(errno) : walkFailure(errno));
    return checkedRegular(std::move(handle));
}

int readPrefix(int fd, size_t expected, size_t limit, std::string& out, const std::function<void(size_t)>& progress) {
    // Reported in blocks, so a listener is not called for every read of a large file.
    constexpr size_t block = size_t(4) << 20;
    int error = 0;
    const size_t first = std::min(expected, limit);
    out.resize_and_overwrite(first, [&](char* data, size_t size) {
        size_t filled = 0;
        while (filled < size) {
            ssize_t got = ::read(fd, data + filled, std::min(block, size - filled));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
            if (progress) progress(filled);
        }
        return filled;
    });
    if (error || out.size() < first) return error;
    char more[16 * 1024];
    while (out.size() < limit) {
        ssize_t got = ::read(fd, more, std::min(sizeof more, limit - out.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        out.append(more, static_cast<size_t>(got));
    }
    return 0;
}

int readAll(int fd, size_t expected, std::string& out, const std::function<void(size_t)>& progress) {
    return readPrefix(fd, expected, std::numeric_limits<size_t>::max(), out, progress);
}

} // namespace tarnwick::RegularFileReader
