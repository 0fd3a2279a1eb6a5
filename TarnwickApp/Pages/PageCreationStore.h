#pragma once
#include "TarnwickApp/Git/GitStatusSnapshot.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/OwnWrites.h"
#include "TarnwickApp/Support/StoreProperty.h"

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// New Page: the path's checks, the write from the page template, the add to Git, the site read
// again and the new page selected once it is listed. One page at a time; git and the write run
// on a worker, and the answer lands on the main thread. What belongs to the window (the open
// site, saving the page shown, the selection, the error line) it asks of its host, the workspace.
class PageCreationStore {
public:
    struct Host {
        // The open site's folder; none (or no map, `hasSite` false) while no site is open.
        std::function<std::optional<std::filesystem::path>()> root;
        std::function<bool()> hasSite;
        // Saves the page shown before a new one replaces it. True when the caller may go on now;
        // otherwise the question is asked and `proceed` runs if the user's answer lets it.
        std::function<bool(std::function<void()> proceed)> leaveCurrentPage;
        // Reads the open site's folder again; `landed` runs once its pages are shown.
        std::function<void(std::function<void()> landed)> rereadSite;
        std::function<std::optional<std::u16string>()> selectedPageID;
        // Selects `page`, opened afresh from its file.
        std::function<void(const std::u16string& page)> selectPage;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        std::function<void()> refreshGitStatus;
        // The window's writer: the new page's write is its own (see OwnWrites).
        OwnWrites::Writer writer = 0;
    };

    explicit PageCreationStore(Host host);
    ~PageCreationStore();
    PageCreationStore(const PageCreationStore&) = delete;
    PageCreationStore& operator=(const PageCreationStore&) = delete;

    // Checks the path and returns: false, with the reason in the error line, when it is refused
    // at once. Git's check that the folder is tracked, the write and the add to Git (when asked)
    // run on a worker; then `finished` hears whether the page was made and added, the error line
    // says why not (a page git would not add stays made), and the site is read again on a
    // worker, shown as a site load, the new page selected once that read lands.
    bool create(std::u16string_view relativePath, bool addToGitTracking, std::function<void(bool)> finished = {});
    bool isCreating() const { return task_.isActive(); }
    // Why New Page cannot add a page to the open site: it lies in no Git repository. It is what
    // git said last, in the site's Git status as it lands or when asked by checkObstacle(); none
    // while pages may be added.
    const std::optional<std::u16string>& obstacle() const { return obstacle_.get(); }
    sigc::signal<void()>& signal_obstacle_changed() { return obstacle_.signal_changed(); }
    // The site's Git status has landed (a status still being read says nothing).
    void takeGitStatus(GitStatusSnapshot::State state);
    // Asks git again, on a worker, whether the open site lies in a repository: one made in a
    // folder above the site (or removed) since the last status counts from its answer on.
    void checkObstacle();
    // The sheet that asked for the page is gone: what the creation under way answers later (a
    // refusal, git's reason) is not shown; a page it writes is still listed and opened.
    void forgetAnswer() { answerWanted_ = false; }

private:
    // The new page's title: a root index page has no folder of its own inside the site, so it is
    // named after the site.
    std::u16string title(std::u16string_view normalizedPath) const;
    // After the write: the site read again, the new page selected once it is listed (unless the
    // selection moved meanwhile).
    void showOnceListed(const std::u16string& page, std::optional<std::u16string> refusal);
    void show(const std::u16string& page, const std::optional<std::u16string>& refusal);

    Host host_;
    TaskSlot task_;
    TaskSlot obstacleTask_;
    StoreProperty<std::optional<std::u16string>> obstacle_;
    std::optional<std::filesystem::path> obstacleRoot_; // the site the obstacle was found for
    // Whether the last creation's refusal still has a sheet to be shown in.
    bool answerWanted_ = false;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
