#include "TarnwickCore/Preview/SitePreviewURL.h"

#include "TarnwickCore/Text/UTF8.h"

namespace tarnwick {

URL SitePreviewURL::url(const SitePage& page) {
    if (auto url = URL::fromComponents(scheme, host, u"/" + page.relativePath())) return *url;
    // Not reached for a well-formed scheme; kept so a URL always comes back.
    std::string text = "tarnwick-site://local/" + URL::percentEncodedPathComponent(page.relativePath());
    return *URL::parse(text);
}

} // namespace tarnwick
