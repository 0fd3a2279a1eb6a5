#pragma once
#include <optional>
#include <string_view>

namespace tarnwick {

// The kinds of frontend project the editor can run; the text raw values are stable.
enum class FrontendProjectKind {
    viteReact,
};

constexpr std::u16string_view rawValue(FrontendProjectKind kind) {
    switch (kind) {
    case FrontendProjectKind::viteReact: return u"viteReact";
    }
    return u"";
}

// The name shown to the user.
constexpr std::u16string_view displayName(FrontendProjectKind kind) {
    switch (kind) {
    case FrontendProjectKind::viteReact: return u"Vite React";
    }
    return u"";
}

constexpr std::optional<FrontendProjectKind> frontendProjectKind(std::u16string_view raw) {
    if (raw == u"viteReact") return FrontendProjectKind::viteReact;
    return std::nullopt;
}

} // namespace tarnwick
