#include "TarnwickApp/Document/PageAutosave.h"

#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickApp/Support/FreedMemory.h"
#include "TarnwickApp/Support/ThreadPriority.h"
#include "TarnwickCore/Text/UTF8.h"

#include <glibmm/main.h>

namespace tarnwick {

namespace {

// Freed memory kept for reuse while the user types: well above what one key's analysis and save
// of a large page take and give back, so they find their pages warm.
constexpr size_t freedMemoryKeptWhileTyping = size_t(128) << 20;

} // namespace

PageAutosave::PageAutosave(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

PageAutosave::~PageAutosave() {
    alive_.reset();
    task_.cancel();
    g_main_context_unref(mainContext_);
}

void PageAutosave::schedule() {
    auto ticket = task_.start();
    auto generation = generation_;
    task_.setTimer(Glib::signal_timeout().connect(
        [this, ticket, generation] {
            if (task_.isCurrent(ticket)) {
                task_.finish(ticket);
                saveInBackgroundIfNeeded(generation);
            }
            return false;
        },
        static_cast<unsigned>(delay.count())));
}

void PageAutosave::saveInBackgroundIfNeeded(std::int64_t generation) {
    if (generation != generation_ || !host_.page.root()) return;
    auto file = host_.page.selectedFile();
    const auto* page = host_.page.selectedDocument();
    if (!file || !page || !page->session().hasUnsavedChanges()) return;
    // The file changed under the page: nothing is written until the user chooses.
    if (page->diskConflict() != FileConflict::none) return;

    const SharedText text = page->text();
    const FileWriteGuard guard{page->diskRecord(), text};
    auto fileURL = *file;
    auto root = *host_.page.root();
    auto relativePath = *host_.page.selectedPageID();
    // The place in the file's line of writes is taken now, on the main thread, so a save that
    // the user's later actions cause always lands after this one.
    auto ticket = FileWriteQueue::shared().reserve(fileURL, root);

    struct Outcome {
        std::optional<std::u16string> error = std::nullopt;
        bool superseded = false;
        FileConflict conflict = FileConflict::none;
    };
    ++writesUnderWay_;
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [text, ticket, guard, writer = host_.writer]() -> Outcome {
            OwnWrites::Scope own(writer);
            // A save after every pause in typing: the window's thread comes before the git
            // processes of the snapshot that follows. A save the window makes itself waits for
            // this one in the file's line, which is rare and short.
            lowerChildProcessesOfThisThread();
            // The page's bytes are made here, off the main thread, for the write alone: straight
            // from its chunks, with no page-sized UTF-16 copy on the way.
            auto written = FileWriteQueue::shared().write(ticket, UTF8::encode(text), guard);
            // Chunks of replaced texts and the string above are freed by now. Freed memory is
            // given back only once it adds up: each key's analysis and save reuse it, and pages
            // given back at every save were faulted in afresh at the next key.
            FreedMemory::giveBackOnceGrownBy(freedMemoryKeptWhileTyping);
            if (!written) return Outcome{.error = u16(written.error().description()), .conflict = written.error().conflict};
            if (*written == FileWriteOutcome::superseded) return Outcome{.superseded = true};
            return Outcome{};
        },
        [this, generation, text, root, relativePath, record = guard.record](Outcome outcome) {
            --writesUnderWay_;
            if (host_.page.root() != root) return;
            if (generation != generation_ || host_.page.selectedPageID() != relativePath) {
                landedAfterThePageMovedOn(relativePath, record, outcome.error || outcome.superseded ||
                                                                    outcome.conflict != FileConflict::none);
                return;
            }
            auto* page = host_.page.document(relativePath);
            // A file changed under the page stops its saving, whatever text this save held; a
            // newer save, or the user's answer since, has its own outcome.
            if (outcome.conflict != FileConflict::none && page && page->diskRecord() == record) {
                host_.setConflict(*page, outcome.conflict);
                return;
            }
            if (!page || !(page->text() == text)) return;
            // A newer write of the same file already landed; its own caller records it.
            if (outcome.superseded) return;
            if (outcome.error) {
                host_.setErrorMessage(std::move(outcome.error));
                return;
            }
            page->markSaved(text);
            host_.notifySessionsChanged();
            host_.showPageLandedOnDisk();
        });
}

void PageAutosave::landedAfterThePageMovedOn(const std::u16string& relativePath,
                                             const std::shared_ptr<FileDiskRecord>& record, bool failed) {
    auto* page = host_.page.document(relativePath);
    if (failed || !page || page->diskRecord() != record) return;
    // The file holds what the page's record says, in the order its writes landed: this save's
    // text, or a later write's. An edit back to the text saved before must be written again.
    const SharedText written = record->state().text;
    page->markSaved(written);
    host_.notifySessionsChanged();
    host_.rereadPage(relativePath, written);
    if (host_.page.selectedPageID() == relativePath && page->session().hasUnsavedChanges() && !isPending()) schedule();
}

bool PageAutosave::saveNow() {
    auto file = host_.page.selectedFile();
    if (!file) return true;
    auto* page = host_.page.selectedDocument();
    if (!page || !page->session().hasUnsavedChanges()) return true;
    if (page->diskConflict() != FileConflict::none) {
        host_.setErrorMessage(host_.conflictMessage());
        return false;
    }

    const SharedText text = page->text();
    OwnWrites::Scope own(host_.writer);
    auto written = FileWriteQueue::shared().writeNow(*file, text.string(), *host_.page.root(),
                                                     FileWriteGuard{page->diskRecord(), text});
    if (!written) {
        host_.setErrorMessage(u16(written.error().description()));
        if (written.error().conflict != FileConflict::none) host_.setConflict(*page, written.error().conflict);
        return false;
    }
    page->markCurrentSaved();
    host_.notifySessionsChanged();
    host_.showPageLandedOnDisk();
    return true;
}

} // namespace tarnwick
