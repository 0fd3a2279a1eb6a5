#pragma once
#include "TarnwickCore/Preview/SitePreviewResponse.h"
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

class SiteMap;
class SiteRouteResolver;

// Answers every request of the "tarnwick-site" scheme from the open site's folder: the file's
// bytes with a content type chosen by extension, or a short plain-text HTTP error. Holds no
// state per request. Never serves a file that lies outside the site folder once symbolic links
// are resolved, and refuses paths that decode to a NUL.
class SitePreviewSchemeHandler {
public:
    SitePreviewSchemeHandler() = default;

    // Routes every later request through `siteMap`'s route table, or answers "No site is open"
    // when no map is given. The map is shared, never copied: the view calls this on every update,
    // and a site of many thousand pages would take the window's thread to copy or index. Called
    // from one thread at a time.
    void update(std::shared_ptr<const SiteMap> siteMap);

    // The current resolver, shared so it can be used outside the lock; null while no site is open.
    std::shared_ptr<const SiteRouteResolver> resolver() const;

    // Serves one request, given the request's URL text (empty when the request had none).
    SitePreviewResponse respond(std::string_view requestURL) const;

    static constexpr std::string_view fallbackURL = "tarnwick-site://local/";
    // Files up to this size are read whole while the request is answered; a larger one is
    // handed over open, to be read as a stream off the serving thread.
    static constexpr size_t largestWholeRead = size_t(4) << 20;

private:
    mutable std::mutex lock_;
    // The current map's route table; it holds the map.
    std::shared_ptr<const SiteRouteResolver> resolver_;
};

} // namespace tarnwick
