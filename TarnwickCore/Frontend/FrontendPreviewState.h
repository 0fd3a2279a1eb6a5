#pragma once
#include "TarnwickCore/Text/URL.h"

#include <optional>
#include <string>

namespace tarnwick {

// Where the Vite preview of a frontend project stands.
struct FrontendPreviewState {
    enum class Kind {
        unsupported,  // `message`: no frontend project (or no folder)
        running,      // `url`: the dev server runs and serves this address
        failed,       // `message`: a check, the install or the server failed
        needsInstall, // no "node_modules" folder
        ready,        // the server can start
        installing,   // "npm install" runs
        stopped,      // the server was stopped or ended normally
    };

    Kind kind = Kind::unsupported;
    std::u16string message;  // for `unsupported` and `failed`
    std::optional<URL> url;  // for `running`

    static FrontendPreviewState unsupported(std::u16string message) { return {Kind::unsupported, std::move(message), {}}; }
    static FrontendPreviewState running(URL url) { return {Kind::running, {}, std::move(url)}; }
    static FrontendPreviewState failed(std::u16string message) { return {Kind::failed, std::move(message), {}}; }
    static FrontendPreviewState needsInstall() { return {Kind::needsInstall, {}, {}}; }
    static FrontendPreviewState ready() { return {Kind::ready, {}, {}}; }
    static FrontendPreviewState installing() { return {Kind::installing, {}, {}}; }
    static FrontendPreviewState stopped() { return {Kind::stopped, {}, {}}; }

    std::optional<URL> runningURL() const { return kind == Kind::running ? url : std::nullopt; }
    // What the preview pane shows.
    std::u16string displayText() const;

    friend bool operator==(const FrontendPreviewState&, const FrontendPreviewState&) = default;
};

} // namespace tarnwick
