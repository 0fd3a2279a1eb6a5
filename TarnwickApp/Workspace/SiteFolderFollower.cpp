#include "TarnwickApp/Workspace/SiteFolderFollower.h"

#include "TarnwickApp/Workspace/SiteLoader.h"
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"

#include <sys/stat.h>

#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

void SiteFolderFollower::follow(const std::optional<fs::path>& root, bool frontendProject) {
    watch_.reset();
    changedDuringRead_ = false;
    sayingGone_ = false;
    readWhenWatched_ = false;
    root_ = root;
    frontendProject_ = frontendProject;
    identity_.reset();
    host_.setFolderNotice(std::nullopt);
    if (!root) return;
    identity_ = identityOf(*root);
    watch();
}

void SiteFolderFollower::watch() {
    auto options = options_;
    options.writer = host_.writer;
    if (!options.isRelevantFile && frontendProject_)
        options.isRelevantFile = [](std::string_view name) {
            const auto dot = name.rfind('.');
            return SiteGraphBuilder::isPageName(name) ||
                   (dot != std::string_view::npos &&
                    EditableDocumentBuilder::isEditableSourceExtension(u16(std::string(name.substr(dot + 1)))));
        };
    watch_.reset();
    watch_ = std::make_unique<FolderWatch>(
        *root_,
        [this](bool pagesChanged) {
            ++changesTold_;
            // Changes heard before the folder went: there is nothing left to read.
            if (coverage() == FolderWatch::Coverage::gone) return;
            host_.refreshGitStatus();
            if (pagesChanged) readAgain();
        },
        [this](FolderWatch::Coverage coverage) {
            switch (coverage) {
            case FolderWatch::Coverage::gone:
                // It is not read again: it would show as a site without pages.
                sayingGone_ = true;
                host_.setFolderNotice(goneNotice());
                return;
            case FolderWatch::Coverage::starting: return;
            case FolderWatch::Coverage::limitReached:
            case FolderWatch::Coverage::unavailable:
                sayingGone_ = false;
                host_.setFolderNotice(coverageNotice());
                break;
            case FolderWatch::Coverage::complete: break;
            }
            // Back in its place: what changed while no one listened is read, now that what
            // changes from here on is heard.
            if (std::exchange(readWhenWatched_, false)) readAgain();
        },
        std::move(options));
}

FolderWatch::Coverage SiteFolderFollower::coverage() const {
    return watch_ ? watch_->coverage() : FolderWatch::Coverage::unavailable;
}

std::optional<SiteFolderFollower::Identity> SiteFolderFollower::identityOf(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
    return Identity{status.st_dev, status.st_ino};
}

std::u16string SiteFolderFollower::goneNotice() const {
    // Where it went, only while the folder that went stands there: moved on from there, or
    // something else put in its place, it is nowhere the window knows.
    const auto& movedTo = watch_ ? watch_->movedTo() : std::nullopt;
    if (movedTo && identity_ && identityOf(*movedTo) == identity_) return SiteLoader::goneMessage(*root_, movedTo);
    return SiteLoader::goneMessage(*root_);
}

std::optional<std::u16string> SiteFolderFollower::coverageNotice() const {
    switch (coverage()) {
    case FolderWatch::Coverage::limitReached:
        return u"The system\u2019s limit of watched folders is reached: pages other programs add, delete or move in "
               u"this site show when the window is focused again.";
    case FolderWatch::Coverage::unavailable:
        return u"This site\u2019s folder cannot be watched: pages other programs add, delete or move in it show when "
               u"the window is focused again.";
    default: return std::nullopt;
    }
}

void SiteFolderFollower::lookForFolder() {
    if (!root_ || !watch_) return;
    std::error_code error;
    const bool there = fs::is_directory(*root_, error);
    if (coverage() == FolderWatch::Coverage::gone) {
        if (!there) {
            host_.setFolderNotice(goneNotice());
            return;
        }
        // Back where it was (or a folder put there, which the site's path now names): followed
        // again from the start, and read once watched.
        identity_ = identityOf(*root_);
        sayingGone_ = false;
        changedDuringRead_ = false;
        host_.setFolderNotice(std::nullopt);
        readWhenWatched_ = true;
        watch();
        host_.refreshGitStatus();
        return;
    }
    if (!there) {
        // Found gone by a read, before the watch tells it or where nothing is watched.
        sayingGone_ = true;
        host_.setFolderNotice(goneNotice());
        return;
    }
    if (std::exchange(sayingGone_, false)) host_.setFolderNotice(coverageNotice());
}

void SiteFolderFollower::windowFocused() {
    if (!watch_) return;
    lookForFolder();
    const auto now = coverage();
    if (sayingGone_ || now == FolderWatch::Coverage::complete || now == FolderWatch::Coverage::starting ||
        now == FolderWatch::Coverage::gone)
        return;
    readAgain();
    host_.refreshGitStatus();
}

void SiteFolderFollower::readAgain() {
    // A read of many thousand pages takes seconds: dropped for every change of a folder that keeps
    // changing, it would never land.
    if (host_.isRereading()) {
        changedDuringRead_ = true;
        return;
    }
    changedDuringRead_ = false;
    host_.rereadSite();
}

void SiteFolderFollower::readLanded() {
    lookForFolder();
    if (changedDuringRead_ && watch_ && coverage() != FolderWatch::Coverage::gone) readAgain();
}

} // namespace tarnwick
