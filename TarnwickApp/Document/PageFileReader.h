#pragma once
#include "TarnwickApp/Support/FileStamp.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// Reading a page's file: its bytes, its UTF-8 text, or the sentence that says why it could not
// be read. A page the folder turned into a pipe, socket or device is unreadable: opening never
// waits for a writer.
struct PageFileReader {
    // `progress` hears the bytes read so far. A file larger than `limit` is read up to it, and
    // its bytes end after the last line break there. `stamp`, when given, gets the file's stamp
    // as it was opened, before the read: a change made while it is read then shows as a changed
    // stamp, never the other way round. With a `root`, a page that now leads out of it is not
    // read, and `refused` says so.
    static std::expected<std::string, std::u16string> bytes(const std::filesystem::path& url,
                                                            const std::function<void(size_t)>& progress = {},
                                                            size_t limit = std::numeric_limits<size_t>::max(),
                                                            std::optional<FileStamp>* stamp = nullptr,
                                                            const std::filesystem::path& root = {},
                                                            bool* refused = nullptr);
    // The bytes' text, or the sentence that says the file is not UTF-8. The bytes are dropped
    // once decoded, so a page costs its size plus its UTF-16 text at the peak, and only its text
    // afterwards.
    static std::expected<std::u16string, std::u16string> decoded(std::expected<std::string, std::u16string> bytes,
                                                                 const std::filesystem::path& url);
    // The file's text (see bytes()).
    static std::expected<std::u16string, std::u16string> text(const std::filesystem::path& url,
                                                              const std::function<void(size_t)>& progress = {},
                                                              size_t limit = std::numeric_limits<size_t>::max(),
                                                              std::optional<FileStamp>* stamp = nullptr,
                                                              const std::filesystem::path& root = {},
                                                              bool* refused = nullptr) {
        return decoded(bytes(url, progress, limit, stamp, root, refused), url);
    }
    // Whether the file inside `root` holds exactly `text`; false when it cannot be read there.
    static bool holdsText(const std::filesystem::path& root, const std::filesystem::path& url, std::u16string_view text);
};

} // namespace tarnwick
