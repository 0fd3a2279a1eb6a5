#include "TarnwickApp/Frontend/FrontendPreviewStore.h"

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
