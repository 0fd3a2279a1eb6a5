#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The href values of a page's anchor elements, quoted with single or double quotes, in order,
// trimmed, repeats kept.
struct HTMLLinkExtractor {
    std::vector<std::u16string> hrefs(std::u16string_view html) const;
};

} // namespace tarnwick
