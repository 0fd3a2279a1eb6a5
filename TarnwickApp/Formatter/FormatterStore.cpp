/*
 * Runs at most one format of the selected document at a time. The selection and extension are
 * checked on the main thread and the flags are set. The service then runs on a worker through
 * `BackgroundTask::runWhileAlive`, and its result is applied only when the same site and document
 * are still selected.
 */
#include "TarnwickApp/Formatter/FormatterStore.h"

#include <expected>
#include <utility>

namespace tarnwick {

// Takes a reference to the constructing thread's default main context. The destructor releases it.
FormatterStore::FormatterStore(DprintFormatterService service, Host host)
    : service_(std::move(service)), host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

FormatterStore::~FormatterStore() {
    alive_.reset();
    g_main_context_unref(mainContext_);
}

void FormatterStore::formatSelectedDocument() {
    // A request made while a format runs is dropped, not queued.
    if (isFormatting()) return;
    const auto relativePath = host_.selectedDocumentPath();
    if (!relativePath) {
        host_.setErrorMessage(u"Select a document before formatting.");
        return;
    }
    if (!DprintFormatterService::supportsPath(*relativePath)) {
        host_.setErrorMessage(u"dprint does not support formatting " + *relativePath + u".");
        return;
    }
    isFormatting_.set(true);
    // Read from the cache marker before the run. An unprepared formatter compiles its plugins
    // during this format.
    isPreparing_.set(!service_.isPrepared());
    auto root = host_.root();
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        // The page's text is shared, not copied: the worker makes the string the formatter reads.
        [service = service_, text = host_.editorText(), relativePath = *relativePath] {
            return service.format(text.string(), relativePath);
        },
        [this, relativePath = *relativePath, root](std::expected<std::u16string, DprintFormatterError> result) {
            // Both values are compared: the same relative path under another site would otherwise
            // receive this page's text.
            if (host_.root() != root || host_.selectedDocumentPath() != relativePath) {
                // Another site or document is open now: the result, or the failure, belongs to
                // none of them.
            } else if (!result) {
                host_.setErrorMessage(result.error().description());
            } else {
                host_.applyFormattedText(std::move(*result));
                host_.setErrorMessage(std::nullopt);
            }
            // The flags are cleared in every branch, even when the result is dropped, so a later
            // format can start.
            isPreparing_.set(false);
            isFormatting_.set(false);
        });
}

} // namespace tarnwick
