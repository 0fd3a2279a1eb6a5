#pragma once
#include "TarnwickCore/Preview/SitePreviewResponse.h"
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // Replaces the route resolver with one built from `siteMap`'s root and pages, or drops it
    // when no map is given. Every later request resolves against the newest resolver. The view
    // calls this on every update, so a map with the same root and pages as the last one keeps
    // the resolver it has (an equal resolver would be built). Called from one thread at a time.
    void update(const SiteMap* siteMap);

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
    std::shared_ptr<const SiteRouteResolver> resolver_;
    // The root the current resolver was built for, as given (the resolver keeps it standardized);
    // with the resolver's pages, what its answers depend on. Touched by `update` only.
    std::string builtRoot_;
};

} // namespace tarnwick
