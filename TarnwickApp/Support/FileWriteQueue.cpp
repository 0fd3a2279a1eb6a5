#include "TarnwickApp/Support/FileWriteQueue.h"

#include "TarnwickCore/Text/UTF8.h"

#include <glib.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The process's file-creation mask, read without changing it (umask() would race with
// other threads creating files).
mode_t processUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                try {
                    return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
                } catch (...) {
                    break;
                }
            }
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

FileWriteError errorFor(const fs::path& target, int code) {
    std::string name = target.filename().string();
    return FileWriteError{"The file \u201C" + name + "\u201D couldn\u2019t be saved: " + g_strerror(code) + ".", code};
}

fs::path resolveTarget(const fs::path& file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    absolute = absolute.lexically_normal();
    if (fs::exists(absolute, ec)) {
        fs::path real = fs::canonical(absolute, ec);
        if (!ec) return real;
    }
    // Not there (or a dangling link, which is replaced rather than written through):
    // resolve the folder only.
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec) return absolute;
    return folder / absolute.filename();
}

bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

constexpr std::string_view temporaryPrefix = ".tarnwick-";

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot sync a folder; the file itself is already on disk.
    ::fsync(fd);
    ::close(fd);
}

// Folders a site scan does not visit, so nothing of ours is ever written there.
bool isSkippedFolder(const std::string& name) {
    return name.empty() || name.front() == '.' || name == "node_modules";
}

} // namespace

bool FileWriteQueue::isTemporaryName(std::string_view name) {
    // ".tarnwick-" + the target's name (at least one character) + "-" + six characters that
    // mkostemp chose from letters and digits.
    constexpr size_t suffix = 7;
    if (!name.starts_with(temporaryPrefix) || name.size() < temporaryPrefix.size() + 1 + suffix) return false;
    if (name[name.size() - suffix] != '-') return false;
    for (char c : name.substr(name.size() - suffix + 1)) {
        if (!g_ascii_isalnum(c)) return false;
    }
    return true;
}

size_t FileWriteQueue::removeAbandonedTemporaries(const fs::path& folder) {
    size_t removed = 0;
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    for (auto it = fs::recursive_directory_iterator(folder, options, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
            if (isSkippedFolder(name)) it.disable_recursion_pending();
            continue;
        }
        if (!isTemporaryName(name) || !entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
        std::lock_guard lock(mutex_);
        if (temporaries_.contains(name)) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

FileWriteQueue& FileWriteQueue::shared() {
    static FileWriteQueue* queue = new FileWriteQueue(); // lives to the end of the process
    return *queue;
}

std::shared_ptr<FileWriteQueue::FileLine> FileWriteQueue::line(const fs::path& target) {
    // Called with mutex_ held.
    auto& slot = lines_[target.string()];
    if (!slot) slot = std::make_shared<FileLine>();
    return slot;
}

FileWriteTicket FileWriteQueue::reserve(const fs::path& file) {
    fs::path target = resolveTarget(file);
    std::lock_guard lock(mutex_);
    auto fileLine = line(target);
    return FileWriteTicket(target, ++fileLine->nextSequence);
}

FileWriteResult FileWriteQueue::write(const FileWriteTicket& ticket, std::string_view bytes) {
    std::shared_ptr<FileLine> fileLine;
    {
        std::lock_guard lock(mutex_);
        fileLine = line(ticket.target());
    }
    std::lock_guard writing(fileLine->writing);
    return writeLocked(*fileLine, ticket.target(), ticket.sequence(), bytes);
}

FileWriteResult FileWriteQueue::write(const FileWriteTicket& ticket, std::u16string_view text) {
    return write(ticket, std::string_view(UTF8::encode(text)));
}

FileWriteResult FileWriteQueue::writeBytesNow(const fs::path& file, std::string_view bytes) {
    fs::path target = resolveTarget(file);
    std::shared_ptr<FileLine> fileLine;
    {
        std::lock_guard lock(mutex_);
        fileLine = line(target);
    }
    // The sequence is taken with the file's write lock held, so no write of this file can
    // land between taking it and writing: this write is never superseded.
    std::lock_guard writing(fileLine->writing);
    std::uint64_t sequence;
    {
        std::lock_guard lock(mutex_);
        sequence = ++fileLine->nextSequence;
    }
    return writeLocked(*fileLine, target, sequence, bytes);
}

FileWriteResult FileWriteQueue::writeNow(const fs::path& file, std::u16string_view text) {
    std::string bytes = UTF8::encode(text);
    return writeBytesNow(file, bytes);
}

void FileWriteQueue::setBeforeReplaceHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(mutex_);
    beforeReplace_ = std::move(hook);
}

FileWriteResult FileWriteQueue::writeLocked(FileLine& fileLine, const fs::path& target, std::uint64_t sequence,
                                            std::string_view bytes) {
    if (fileLine.anyLanded && sequence < fileLine.landed) return FileWriteOutcome::superseded;

    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(errorFor(target, EISDIR));
    // Renaming would replace a file the user made read-only; respect its permissions instead.
    if (exists && ::access(target.c_str(), W_OK) != 0) return std::unexpected(errorFor(target, errno));

    std::string name = target.filename().string();
    if (name.size() > 200) name.resize(200);
    std::string temporary = (target.parent_path() / (std::string(temporaryPrefix) + name + "-XXXXXX")).string();
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return std::unexpected(errorFor(target, errno));
        temporaries_.insert(fs::path(temporary).filename().string());
    }
    auto release = [&] {
        std::lock_guard lock(mutex_);
        temporaries_.erase(fs::path(temporary).filename().string());
    };

    auto fail = [&](int code) -> FileWriteResult {
        ::close(fd);
        ::unlink(temporary.c_str());
        release();
        return std::unexpected(errorFor(target, code));
    };
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~processUmask());
    if (!writeAll(fd, bytes)) return fail(errno);
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        release();
        return std::unexpected(errorFor(target, code));
    }

    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = beforeReplace_;
    }
    if (hook) hook(target);

    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(temporary.c_str());
        release();
        return std::unexpected(errorFor(target, code));
    }
    release();
    // The rename is durable only once the folder's entry is on disk: without this a power cut
    // can bring back the old file, or none.
    syncFolder(target.parent_path());
    fileLine.landed = sequence;
    fileLine.anyLanded = true;
    return FileWriteOutcome::written;
}

} // namespace tarnwick
