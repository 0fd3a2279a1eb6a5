#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace tarnwick {

// One HTML page of a site. Its id is its relative path inside the site folder ("/"-separated,
// no leading or trailing "/"), so the id can never disagree with the path.
class SitePage {
public:
    SitePage(std::u16string relativePath, const std::filesystem::path& url, std::u16string title)
        : relativePath_(std::move(relativePath)), url_(url.native()), title_(std::move(title)) {}

    const std::u16string& id() const { return relativePath_; }
    const std::u16string& relativePath() const { return relativePath_; }
    // The page file: the site's root with the relative path appended. Kept as its text: a path
    // object keeps each of its components besides, several times the text for every page of a
    // large site.
    std::filesystem::path url() const { return url_; }
    // May be empty.
    const std::u16string& title() const { return title_; }

    friend bool operator==(const SitePage&, const SitePage&) = default;

private:
    std::u16string relativePath_;
    std::string url_;
    std::u16string title_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::SitePage> {
    size_t operator()(const tarnwick::SitePage& page) const noexcept;
};
