/*
 * Decides whether the preview must load again, and turns a preview target into what to load.
 */
#include "TarnwickCore/Preview/PreviewReloadRule.h"

#include "TarnwickCore/Preview/PreviewMessagePage.h"
#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

bool PreviewReloadRule::needsLoad(const std::optional<PreviewTarget>& lastTarget, const std::optional<UUID>& lastToken,
                                  const PreviewTarget& target, const UUID& token) {
    // Loading is skipped only when both a target and a token are remembered and both equal the new
    // ones.
    return !(lastTarget && *lastTarget == target && lastToken && *lastToken == token);
}

PreviewReloadRule::Load PreviewReloadRule::load(const PreviewTarget& target) {
    if (const auto* page = target.asStaticPage()) return page->url;
    if (const auto* server = target.asFrontendServer()) return server->url;
    // Any target that is neither a static page nor a dev server is taken as unavailable and shown
    // as its message page.
    return PreviewMessagePage::html(u8(target.asUnavailable()->message));
}

} // namespace tarnwick
