#include "TarnwickApp/Frontend/FrontendPreviewStore.h"

#include <unicode/ubrk.h>

namespace tarnwick {

void FrontendPreviewStore::configure(const std::optional<FrontendProject>& project) {
    setState(project ? project->initialPreviewState() : FrontendPreviewState::unsupported(u"No frontend project detected."));
    setLogText(u"");
    setIsShowingInstallConfirmation(false);
}

void FrontendPreviewStore::configureUnsupported(std::u16string message) {
    setState(FrontendPreviewState::unsupported(std::move(message)));
    setLogText(u"");
    setIsShowingInstallConfirmation(false);
}

} // namespace tarnwick

namespace tarnwick {

namespace {
// The last `count` grapheme clusters of the text (all of it when it has fewer).
std::u16string_view lastGraphemes(std::u16string_view text, size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.substr(text.size() > count ? text.size() - count : 0);
    int32_t start = ubrk_last(it);
    for (size_t i = 0; i < count; ++i) {
        int32_t previous = ubrk_previous(it);
        if (previous == UBRK_DONE) {
            start = 0;
            break;
        }
        start = previous;
    }
    ubrk_close(it);
    return text.substr(static_cast<size_t>(start));
}
} // namespace

void FrontendPreviewStore::appendOutput(std::u16string_view text) {
    auto log = logText_.get();
    log.append(text);
    // Cheap test first: fewer code units than the limit means fewer characters too.
    if (log.size() > logLimit) log = std::u16string(lastGraphemes(log, logLimit));
    logText_.replace(std::move(log));
}

} // namespace tarnwick
