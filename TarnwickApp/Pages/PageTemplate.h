#pragma once
#include <string>
#include <string_view>

namespace tarnwick {

// The one page every new HTML file starts from, and the titles new pages get.
struct PageTemplate {
    // The page with `title` in its <title> and <h1>, inserted as it stands (no escaping).
    static std::u16string text(std::u16string_view title);

    // A readable title for a relative page path or a folder name: the file name without its
    // extension (the folder's name for an index page), "-" and "_" as blanks, each word
    // capitalized; "New Page" when nothing is left. A root "index.html" has no folder in the
    // path: it takes `siteFolderName` (the opened site folder's name).
    static std::u16string pageTitle(std::u16string_view path, std::u16string_view siteFolderName = {});
};

} // namespace tarnwick
