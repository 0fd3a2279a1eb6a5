/*
 * Builds the reference-counted block behind a site file record, composes its url when asked, and
 * compares records by their texts and the file they name.
 */
#include "TarnwickCore/Site/SiteFileRecord.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

SiteFileRecord::SiteFileRecord(std::u16string relativePath, const std::filesystem::path& url, std::u16string title)
    : block_(new Block{{1}, false, std::move(relativePath), std::move(title), std::make_shared<const std::string>(url.native())}) {}

SiteFileRecord::SiteFileRecord(std::u16string relativePath, Folder folder, std::u16string title)
    : block_(new Block{{1}, true, std::move(relativePath), std::move(title), std::move(folder)}) {}

// A single static empty string lets the accessors return a reference even when a record has no
// block.
const std::u16string& SiteFileRecord::empty() {
    static const std::u16string none;
    return none;
}

std::filesystem::path SiteFileRecord::url() const {
    if (!block_ || !block_->folder) return {};
    if (!block_->appendsPath) return *block_->folder;
    // With folder "/site" and relative path "docs/a.html" this gives "/site/docs/a.html".
    return std::filesystem::path(*block_->folder) / u8(block_->relativePath);
}

bool operator==(const SiteFileRecord& a, const SiteFileRecord& b) {
    if (a.block_ == b.block_) return true;
    if (a.relativePath() != b.relativePath() || a.title() != b.title()) return false;
    // Records of one folder compare without making their urls.
    if (a.block_ && b.block_ && a.block_->appendsPath && b.block_->appendsPath && a.block_->folder &&
        b.block_->folder && *a.block_->folder == *b.block_->folder)
        return true;
    // Otherwise the composed urls decide, so a record made from a whole url can equal one made
    // from the matching folder and relative path.
    return a.url().native() == b.url().native();
}

} // namespace tarnwick
