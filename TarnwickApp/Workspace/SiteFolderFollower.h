#pragma once
#include "TarnwickApp/Support/FolderWatch.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick {

// Follows the open site's folder as other programs change it: pages made, deleted or moved there
// have the site read again (one read at a time: a change told while a read runs, whoever started
// that read, reads once more after it lands), and any change of its files refreshes the Git
// status. Where the folder cannot be
// watched (the system's limit of watches reached) the folder's notice says so, and the folder is
// read again whenever the window is focused; the folder itself gone is said there too. The notice
// holds until another folder is followed. Lives on the main thread; what it does is its host's.
class SiteFolderFollower {
public:
    struct Host {
        // Reads the open site again; readLanded() is called once the read lands or fails.
        std::function<void()> rereadSite;
        std::function<bool()> isRereading;
        std::function<void()> refreshGitStatus;
        // The folder's notice (none: nothing to say): why it is not watched, or that it is gone.
        std::function<void(std::optional<std::u16string>)> setFolderNotice;
        // The window's writer: its own saves are not told.
        OwnWrites::Writer writer = 0;
    };

    explicit SiteFolderFollower(Host host) : host_(std::move(host)) {}
    SiteFolderFollower(const SiteFolderFollower&) = delete;
    SiteFolderFollower& operator=(const SiteFolderFollower&) = delete;

    // Follows `root` (none: nothing), the notice of the folder before cleared. A frontend
    // project's sources count as its pages do.
    void follow(const std::optional<std::filesystem::path>& root, bool frontendProject);
    FolderWatch::Coverage coverage() const;
    // The window got the focus: where the folder is not watched it is read again.
    void windowFocused();
    // A read of the site's folder landed or failed, whoever started it: a change told while it
    // ran may have come after its scan, and is read now.
    void readLanded();
    // For tests: the changes of the folder's files the watch has told so far.
    size_t changesTold() const { return changesTold_; }
    // For tests: how the watch of the next folder followed waits for the changes it tells.
    void setOptions(FolderWatch::Options options) { options_ = std::move(options); }

private:
    void readAgain();

    Host host_;
    std::unique_ptr<FolderWatch> watch_;
    FolderWatch::Options options_;
    bool changedDuringRead_ = false;
    size_t changesTold_ = 0;
};

} // namespace tarnwick
