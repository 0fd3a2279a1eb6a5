/*
 * Hashes a document by folding its relative path, URL, title, kind name and page id into one seed,
 * in that order.
 */
#include "TarnwickCore/Site/EditableDocument.h"

#include "TarnwickCore/Site/HashCombine.h"

size_t std::hash<tarnwick::EditableDocument>::operator()(const tarnwick::EditableDocument& document) const noexcept {
    size_t seed = 0;
    tarnwick::hashCombineValue(seed, document.relativePath());
    tarnwick::hashCombine(seed, std::filesystem::hash_value(document.url()));
    tarnwick::hashCombineValue(seed, document.title());
    tarnwick::hashCombineValue(seed, std::u16string(tarnwick::rawValue(document.kind())));
    // The presence flag goes in before the id, so an absent id and a present one feed different
    // sequences into the seed.
    tarnwick::hashCombine(seed, document.pageID() ? 1 : 0);
    if (document.pageID()) tarnwick::hashCombineValue(seed, *document.pageID());
    return seed;
}
