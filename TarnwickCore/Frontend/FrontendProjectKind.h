#pragma once
#include "TarnwickCore/Text/EnumNames.h"

#include <optional>
#include <string_view>

namespace tarnwick {

// The kinds of frontend project the editor can run; the text raw values are stable.
enum class FrontendProjectKind {
    viteReact,
};

inline constexpr auto frontendProjectKindNames = enumNames<FrontendProjectKind, char16_t>({
    {FrontendProjectKind::viteReact, u"viteReact"},
});

constexpr std::u16string_view rawValue(FrontendProjectKind kind) { return frontendProjectKindNames.name(kind); }

// The name shown to the user.
constexpr std::u16string_view displayName(FrontendProjectKind kind) {
    switch (kind) {
    case FrontendProjectKind::viteReact: return u"Vite React";
    }
    return u"";
}

constexpr std::optional<FrontendProjectKind> frontendProjectKind(std::u16string_view raw) {
    return frontendProjectKindNames.value(raw);
}

} // namespace tarnwick
