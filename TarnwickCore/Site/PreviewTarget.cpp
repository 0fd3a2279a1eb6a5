/*
 * Gives a preview target's URL and hashes targets consistently with their defaulted equality,
 * which compares the active alternative and its fields.
 */
#include "TarnwickCore/Site/PreviewTarget.h"

#include "TarnwickCore/Site/HashCombine.h"

namespace tarnwick {

std::optional<URL> PreviewTarget::url() const {
    if (auto page = asStaticPage()) return page->url;
    if (auto server = asFrontendServer()) return server->url;
    return std::nullopt;
}

} // namespace tarnwick

size_t std::hash<tarnwick::PreviewTarget>::operator()(const tarnwick::PreviewTarget& target) const noexcept {
    using namespace tarnwick;
    size_t seed = 0;
    // The alternative's index goes in first, so a static page and a dev server with the same URL
    // still feed different values.
    hashCombine(seed, target.value().index());
    if (auto page = target.asStaticPage()) {
        hashCombineValue(seed, page->pageID);
        hashCombineValue(seed, page->url);
    } else if (auto server = target.asFrontendServer()) {
        // The project kind enters the hash through its raw text, converted to a UTF-16 string.
        hashCombineValue(seed, std::u16string(rawValue(server->kind)));
        hashCombineValue(seed, server->url);
    } else if (auto unavailable = target.asUnavailable()) {
        hashCombineValue(seed, unavailable->message);
    }
    return seed;
}
