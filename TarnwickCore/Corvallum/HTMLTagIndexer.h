#pragma once
#include "TarnwickCore/Corvallum/IndexedTag.h"

#include <string_view>
#include <vector>

namespace tarnwick {

// A tolerant scanner, not an HTML parser: one forward pass yields one IndexedTag per element
// it recognises. It knows comments, declarations, start tags with attributes, end tags, void
// and self-closing elements and the raw-text elements script, style and template; it never
// closes elements implicitly and never fails. Elements come in the order they complete, so
// children come before their parents.
struct HTMLTagIndexer {
    std::vector<IndexedTag> index(std::u16string_view html) const;

    // The same scan without its two shortcuts: every failed start tag is read again to its end
    // and each element's content is stripped on its own. Quadratic on hostile input; the
    // baseline that tests and benchmarks compare `index` with.
    static std::vector<IndexedTag> indexPlainly(std::u16string_view html);
};

} // namespace tarnwick
