#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace tarnwick {

// Opening and reading files the user's folder may have turned into anything: a pipe, a socket,
// a device, a link out of the folder. Nothing here ever blocks on opening, and nothing is read
// but regular files.
namespace RegularFileReader {

// Why a file was not read. `errno` values, plus `notRegular` for a pipe, socket, device or folder.
struct Failure {
    static constexpr int notRegular = -1;
    int code = 0;
    // Whether the path led somewhere it may not (out of the root, through a link that changed).
    bool refused = false;
};

// An open descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up the descriptor to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Opens `file` (following links) without blocking, so a pipe opens at once instead of waiting
// for a writer, then checks it is a regular file. Returns the descriptor and its size.
std::expected<std::pair<FileHandle, size_t>, Failure> openRegular(const std::filesystem::path& file);

// Opens `file`, which must lie inside `root` once every symbolic link is resolved, as one step:
// the links are resolved first, then the resolved path is opened component by component from a
// descriptor of the root, following no link at all. A folder swapped for a link between the
// two steps makes the open fail instead of leading outside; links that stay inside the root
// still work because the resolved path names their targets.
std::expected<std::pair<FileHandle, size_t>, Failure> openRegularBeneath(const std::filesystem::path& root,
                                                                         const std::filesystem::path& file);

// Whether `file` lies strictly below `root`; both resolved (free of symbolic links and dots).
bool isInside(const std::filesystem::path& file, const std::filesystem::path& root);

// Opens the folder `relative` below the open folder `base` one component at a time, following no
// link, so nothing checked before can be swapped for a way out. `relative` is a resolved path's
// tail: no link, no "..", and "." or empty for `base` itself. A link or non-folder met on the way
// is reported as `refused` (ELOOP, ENOTDIR).
std::expected<FileHandle, Failure> openFolderBeneath(int base, const std::filesystem::path& relative);

// Reads everything from `fd`: `expected` bytes straight into one allocation (not zero-filled
// first), then on until the end, since the file may have grown. `progress`, when given, hears
// the bytes read so far after each block. Returns 0 or the errno of a failed read.
int readAll(int fd, size_t expected, std::string& out, const std::function<void(size_t)>& progress = {});
// The same, stopping after `limit` bytes: a file larger than that costs no more than `limit`.
int readPrefix(int fd, size_t expected, size_t limit, std::string& out,
               const std::function<void(size_t)>& progress = {});

} // namespace RegularFileReader

} // namespace tarnwick
