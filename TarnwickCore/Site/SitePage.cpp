/*
 * Hashes a page by folding its id, relative path, file-path hash and title, in that order, into
 * one seed that starts at zero.
 */
#include "TarnwickCore/Site/SitePage.h"

#include "TarnwickCore/Site/HashCombine.h"

size_t std::hash<tarnwick::SitePage>::operator()(const tarnwick::SitePage& page) const noexcept {
    size_t seed = 0;
    tarnwick::hashCombineValue(seed, page.id());
    tarnwick::hashCombineValue(seed, page.relativePath());
    tarnwick::hashCombine(seed, std::filesystem::hash_value(page.url()));
    tarnwick::hashCombineValue(seed, page.title());
    return seed;
}
