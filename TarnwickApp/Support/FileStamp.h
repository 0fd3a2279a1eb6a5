#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

struct stat;

namespace tarnwick {

// What a file is at one moment, as far as telling a change needs: which file (device and inode,
// so a file renamed into its place is another file), when its contents last changed (to the
// nanosecond) and its size. Equal stamps mean the file has not been written since; different
// ones only that it may have been (a touch changes the stamp and not the text).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t size = 0;

    static FileStamp of(const struct stat& status);
    // The regular file at `path` (links followed); none when there is no regular file there.
    static std::optional<FileStamp> ofPath(const std::filesystem::path& path);
    // The open file `fd`; none when it cannot be asked.
    static std::optional<FileStamp> ofDescriptor(int fd);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

} // namespace tarnwick
