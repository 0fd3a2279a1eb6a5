#include "TarnwickApp/Pages/PageCreationStore.h"

#include "TarnwickApp/Git/GitStatusService.h"
#include "TarnwickApp/Pages/NewPageWriter.h"
#include "TarnwickApp/Pages/PageTemplate.h"
#include "TarnwickApp/Support/FolderName.h"
#include "TarnwickCore/Site/NewPagePath.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

namespace fs = std::filesystem;

PageCreationStore::PageCreationStore(Host host)
    : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

PageCreationStore::~PageCreationStore() {
    alive_.reset();
    g_main_context_unref(mainContext_);
}

std::u16string PageCreationStore::title(std::u16string_view normalizedPath) const {
    auto root = host_.root();
    auto site = root ? u16(folderName(*root).string()) : std::u16string();
    return PageTemplate::pageTitle(normalizedPath, site);
}

bool PageCreationStore::create(std::u16string_view relativePath, bool addToGitTracking,
                               std::function<void(bool)> finished) {
    auto fail = [this](std::u16string message) {
        host_.setErrorMessage(std::move(message));
        return false;
    };
    // A failed load leaves the old root without a site map: pages must not land in that folder.
    const auto root = host_.root();
    if (!root || !host_.hasSite()) return fail(u"Open a local site before creating a page.");
    // One page at a time: a second Create while git works on the first would race it to the file.
    if (task_.isActive()) return false;
    // A page that cannot be saved asks first, as leaving it any other way does.
    if (!host_.leaveCurrentPage([this, path = std::u16string(relativePath), addToGitTracking, finished] {
            if (!create(path, addToGitTracking, finished) && finished) finished(false);
        }))
        return false;

    auto validated = NewPagePath::validated(relativePath);
    if (!validated) return fail(std::move(validated.error()));

    // Git checks that the folder is tracked and stages the page: in a large repository that
    // takes a while, so it runs on a worker, and the answer lands here.
    struct Created {
        std::optional<std::u16string> failure;  // nothing was written
        std::optional<std::u16string> refusal;  // written, but git would not add it
    };
    auto ticket = task_.start();
    answerWanted_ = true;
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [root = *root, normalized = *validated, text = PageTemplate::text(title(*validated)), addToGitTracking,
         writer = host_.writer] {
            OwnWrites::Scope own(writer);
            Created created;
            if (auto written = NewPageWriter::write(root, normalized, text); !written) {
                created.failure = std::move(written.error());
                return created;
            }
            if (addToGitTracking) {
                if (auto result = GitStatusService().addFileToTracking(root, root / fs::path(u8(normalized))); !result) {
                    const auto& message = result.error().message;
                    created.refusal = message.empty() ? u"Git could not add the selected file." : u16(message);
                }
            }
            return created;
        },
        [this, ticket, root = *root, normalized = *validated, finished](Created created) {
            task_.finish(ticket);
            // Another folder opened meanwhile: the page is made in the old one, which is no longer shown.
            if (host_.root() == root && host_.hasSite()) {
                if (answerWanted_) host_.setErrorMessage(created.failure ? created.failure : created.refusal);
                // The page is on disk from here on; a refused add leaves it created, with git's reason.
                if (!created.failure) showOnceListed(normalized, created.refusal);
            }
            if (finished) finished(!created.failure && !created.refusal);
        });
    return true;
}

void PageCreationStore::takeGitStatus(GitStatusSnapshot::State state) {
    const auto root = host_.root();
    // A status still being read says nothing new of the site the last one was read for.
    if (state == GitStatusSnapshot::State::loading && root == obstacleRoot_) return;
    obstacleRoot_ = root;
    obstacle_.set(state == GitStatusSnapshot::State::notRepository
                      ? std::optional<std::u16string>(NewPageWriter::notInRepositoryMessage)
                      : std::nullopt);
}

void PageCreationStore::checkObstacle() {
    const auto root = host_.root();
    if (!root) return;
    auto ticket = obstacleTask_.start();
    BackgroundTask::runWhileAlive(
        mainContext_, alive_, [root = *root] { return GitStatusService().isInsideRepository(root); },
        [this, ticket, root = *root](bool inside) {
            if (!obstacleTask_.isCurrent(ticket)) return;
            obstacleTask_.finish(ticket);
            if (host_.root() != root) return;
            obstacleRoot_ = root;
            obstacle_.set(inside ? std::nullopt : std::optional<std::u16string>(NewPageWriter::notInRepositoryMessage));
        });
}

void PageCreationStore::showOnceListed(const std::u16string& page, std::optional<std::u16string> refusal) {
    // The new page can change other pages' links and the tree, so the whole folder is read again,
    // on a worker as an open is: in a folder of many thousand pages that takes seconds.
    host_.rereadSite([this, page, refusal, selectionBefore = host_.selectedPageID()] {
        // Chosen elsewhere meanwhile, the selection stays: the new page is listed.
        if (host_.selectedPageID() != selectionBefore) return;
        if (!host_.leaveCurrentPage([this, page, refusal] { show(page, refusal); })) return;
        show(page, refusal);
    });
}

void PageCreationStore::show(const std::u16string& page, const std::optional<std::u16string>& refusal) {
    host_.selectPage(page);
    // Git's refusal to add the page still stands over the page it left untracked, while the
    // sheet that asked is there to show it.
    if (refusal && answerWanted_) host_.setErrorMessage(refusal);
    host_.refreshGitStatus();
}

} // namespace tarnwick
