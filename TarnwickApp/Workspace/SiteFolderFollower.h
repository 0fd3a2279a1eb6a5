#pragma once
#include "TarnwickApp/Support/FolderWatch.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tarnwick {

// Follows the open site's folder as other programs change it: pages made, deleted or moved there
// have the site read again (one read at a time: a change told while a read runs, whoever started
// that read, reads once more after it lands), and any change of its files refreshes the Git
// status. Where the folder cannot be watched (the system's limit of watches reached) the folder's
// notice says so, and the folder is read again whenever the window is focused. The folder itself
// gone is said there too, and where it went while it is known to stand there; once it is back
// where it was (seen when the window is focused or a read lands), it is watched and read again
// and the notice goes. Lives on the main thread; what it does is its host's.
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
    // The window got the focus: where the folder is not watched it is read again; a folder gone
    // is looked for.
    void windowFocused();
    // A read of the site's folder landed or failed, whoever started it: a change told while it
    // ran may have come after its scan, and is read now; the notice says where the folder is now.
    void readLanded();
    // For tests: the changes of the folder's files the watch has told so far.
    size_t changesTold() const { return changesTold_; }
    // For tests: how the watch of the next folder followed waits for the changes it tells.
    void setOptions(FolderWatch::Options options) { options_ = std::move(options); }

private:
    void watch();
    void readAgain();
    // Looks where the folder is now: back in its place it is watched again; gone, the notice
    // says so, and names where it went only while the folder stands there.
    void lookForFolder();
    std::u16string goneNotice() const;
    std::optional<std::u16string> coverageNotice() const;

    // A folder's device and inode: the folder itself, wherever it was moved.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static std::optional<Identity> identityOf(const std::filesystem::path& folder);

    Host host_;
    std::optional<std::filesystem::path> root_;
    bool frontendProject_ = false;
    std::optional<Identity> identity_; // of the folder as it was followed
    std::unique_ptr<FolderWatch> watch_;
    bool sayingGone_ = false;    // the notice says the folder is gone
    bool readWhenWatched_ = false; // the folder came back: read once its watch is set
    FolderWatch::Options options_;
    bool changedDuringRead_ = false;
    size_t changesTold_ = 0;
};

} // namespace tarnwick
