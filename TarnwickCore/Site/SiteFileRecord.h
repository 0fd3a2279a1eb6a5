#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tarnwick {

// The relative path, title and file of one file of a site, made once and shared by reference:
// the map's page list, its page tree, its unplaced pages and the document list all name the same
// page, and a site of 200,000 pages held each name four times over. Immutable; copies share it
// and may be used and dropped on any thread.
class SiteFileRecord {
public:
    // The text of a site folder, shared by the records of its files.
    using Folder = std::shared_ptr<const std::string>;

    // No file: empty path and title, empty url.
    SiteFileRecord() = default;
    // A file named by its whole url.
    SiteFileRecord(std::u16string relativePath, const std::filesystem::path& url, std::u16string title);
    // A file inside `folder`: its url is the folder with the relative path appended, made when
    // asked rather than kept for every page.
    SiteFileRecord(std::u16string relativePath, Folder folder, std::u16string title);

    SiteFileRecord(const SiteFileRecord& other) noexcept : block_(other.block_) { retain(); }
    SiteFileRecord(SiteFileRecord&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SiteFileRecord& operator=(SiteFileRecord other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SiteFileRecord() { release(); }

    const std::u16string& relativePath() const { return block_ ? block_->relativePath : empty(); }
    const std::u16string& title() const { return block_ ? block_->title : empty(); }
    std::filesystem::path url() const;

    // The same shared record (not only equal texts).
    bool isSameRecord(const SiteFileRecord& other) const { return block_ == other.block_; }
    friend bool operator==(const SiteFileRecord& a, const SiteFileRecord& b);

private:
    struct Block {
        std::atomic<uint32_t> references{1};
        // Whether the url is the folder with the relative path appended, or the folder text alone.
        bool appendsPath = false;
        std::u16string relativePath;
        std::u16string title;
        Folder folder;
    };

    void retain() const {
        if (block_) block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (block_ && block_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    }
    static const std::u16string& empty();

    Block* block_ = nullptr;
};

} // namespace tarnwick
