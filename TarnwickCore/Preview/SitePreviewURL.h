#pragma once
#include "TarnwickCore/Site/SitePage.h"
#include "TarnwickCore/Text/URL.h"

namespace tarnwick {

// The address a page of the opened site has in the preview's private scheme.
struct SitePreviewURL {
    static constexpr std::string_view scheme = "tarnwick-site";
    static constexpr std::string_view host = "local";

    // "tarnwick-site://local/" followed by the page's relative path, percent-encoded.
    static URL url(const SitePage& page);
};

} // namespace tarnwick
