#pragma once
#include "TarnwickCore/Site/SiteFileRecord.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tarnwick {

// One HTML page of a site. Its id is its relative path inside the site folder ("/"-separated,
// no leading or trailing "/"), so the id can never disagree with the path. Its texts are a
// shared record: a copy costs a reference, not the page's texts again.
class SitePage {
public:
    SitePage(std::u16string relativePath, const std::filesystem::path& url, std::u16string title)
        : record_(std::move(relativePath), url, std::move(title)) {}
    explicit SitePage(SiteFileRecord record) : record_(std::move(record)) {}

    const std::u16string& id() const { return record_.relativePath(); }
    const std::u16string& relativePath() const { return record_.relativePath(); }
    // The page file: the site's root with the relative path appended. Made when asked: a path
    // object keeps each of its components besides, several times the text for every page of a
    // large site.
    std::filesystem::path url() const { return record_.url(); }
    // May be empty.
    const std::u16string& title() const { return record_.title(); }
    // The shared texts, for the tree and the document list to hold the same ones.
    const SiteFileRecord& record() const { return record_; }

    friend bool operator==(const SitePage&, const SitePage&) = default;

private:
    SiteFileRecord record_;
};

} // namespace tarnwick

template <>
struct std::hash<tarnwick::SitePage> {
    size_t operator()(const tarnwick::SitePage& page) const noexcept;
};
