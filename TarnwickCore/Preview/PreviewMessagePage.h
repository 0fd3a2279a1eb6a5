#pragma once
#include <string>
#include <string_view>

namespace tarnwick {

// The small page the preview shows in place of a site page when there is nothing to render
// ("Select a page to preview.").
struct PreviewMessagePage {
    // "&", "<" and ">" escaped, ampersand first so the entities made here are not escaped again.
    static std::string escape(std::string_view message);
    // Six lines joined by LF, no LF after the last.
    static std::string html(std::string_view message);
};

} // namespace tarnwick
