#pragma once
#include <filesystem>
#include <string>

namespace tarnwick {

// A file operation of a site scan or document listing that failed; the whole operation fails
// with it and the window shows its description.
struct SiteFileError {
    enum class Reason {
        unreadableItem,  // the file type of an item could not be read
        unreadableFile,  // a page could not be opened or read
        notUTF8,         // a page is not valid UTF-8 text
    };
    Reason reason;
    std::filesystem::path path;

    std::u16string description() const;
    friend bool operator==(const SiteFileError&, const SiteFileError&) = default;
};

} // namespace tarnwick
