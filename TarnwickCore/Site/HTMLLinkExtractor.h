#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The href values of a page's anchor elements, quoted with single or double quotes, in order,
// trimmed, repeats kept.
struct HTMLLinkExtractor {
    std::vector<std::u16string> hrefs(std::u16string_view html) const;
    // The same over valid UTF-8, so a page's bytes need not be converted whole.
    std::vector<std::u16string> hrefs(std::string_view utf8Html) const;
    // Each value in turn, without keeping them; the view lasts until the next one.
    void forEachHref(std::string_view utf8Html, const std::function<void(std::u16string_view)>& visit) const;
};

} // namespace tarnwick
