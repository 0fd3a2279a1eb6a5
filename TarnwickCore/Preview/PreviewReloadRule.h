#pragma once
#include "TarnwickCore/Site/PreviewTarget.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UUID.h"

#include <optional>
#include <string>
#include <variant>

namespace tarnwick {

// When the live preview loads, and what. The preview remembers the target and the reload token
// of its last load and loads again only when either differs; re-renders that change other
// inputs cost nothing.
struct PreviewReloadRule {
    // What a load shows: the URL of a page or dev server, or the message page's HTML text.
    using Load = std::variant<URL, std::string>;

    // True on the first call (nothing remembered) and whenever the target or the token differs.
    static bool needsLoad(const std::optional<PreviewTarget>& lastTarget, const std::optional<UUID>& lastToken,
                          const PreviewTarget& target, const UUID& token);

    static Load load(const PreviewTarget& target);
};

} // namespace tarnwick
