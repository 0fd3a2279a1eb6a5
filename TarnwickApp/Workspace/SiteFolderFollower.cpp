#include "TarnwickApp/Workspace/SiteFolderFollower.h"

#include "TarnwickApp/Workspace/SiteLoader.h"
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

void SiteFolderFollower::follow(const std::optional<std::filesystem::path>& root, bool frontendProject) {
    watch_.reset();
    changedDuringRead_ = false;
    host_.setFolderNotice(std::nullopt);
    if (!root) return;
    auto options = options_;
    options.writer = host_.writer;
    if (!options.isRelevantFile && frontendProject)
        options.isRelevantFile = [](std::string_view name) {
            const auto dot = name.rfind('.');
            return SiteGraphBuilder::isPageName(name) ||
                   (dot != std::string_view::npos &&
                    EditableDocumentBuilder::isEditableSourceExtension(u16(std::string(name.substr(dot + 1)))));
        };
    watch_ = std::make_unique<FolderWatch>(
        *root,
        [this](bool pagesChanged) {
            ++changesTold_;
            // Changes heard before the folder went: there is nothing left to read.
            if (coverage() == FolderWatch::Coverage::gone) return;
            host_.refreshGitStatus();
            if (pagesChanged) readAgain();
        },
        [this, root = *root](FolderWatch::Coverage coverage) {
            switch (coverage) {
            case FolderWatch::Coverage::gone:
                // It is not read again: it would show as a site without pages.
                host_.setFolderNotice(SiteLoader::goneMessage(root, watch_->movedTo()));
                return;
            case FolderWatch::Coverage::limitReached:
                host_.setFolderNotice(u"The system\u2019s limit of watched folders is reached: pages other programs "
                                      u"add, delete or move in this site show when the window is focused again.");
                return;
            case FolderWatch::Coverage::unavailable:
                host_.setFolderNotice(u"This site\u2019s folder cannot be watched: pages other programs add, delete "
                                      u"or move in it show when the window is focused again.");
                return;
            case FolderWatch::Coverage::starting:
            case FolderWatch::Coverage::complete: return;
            }
        },
        std::move(options));
}

FolderWatch::Coverage SiteFolderFollower::coverage() const {
    return watch_ ? watch_->coverage() : FolderWatch::Coverage::unavailable;
}

void SiteFolderFollower::windowFocused() {
    const auto now = coverage();
    if (!watch_ || now == FolderWatch::Coverage::complete || now == FolderWatch::Coverage::starting ||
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
    if (changedDuringRead_ && watch_ && coverage() != FolderWatch::Coverage::gone) readAgain();
}

} // namespace tarnwick
