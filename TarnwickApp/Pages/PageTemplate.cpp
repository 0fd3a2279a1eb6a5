/*
 * Builds the HTML of a new page from a fixed template and derives the page's title from its path.
 * pageTitle reduces the path to its components, takes the last name (or the folder's name for an
 * index page), turns dashes and underscores into spaces and capitalizes each word; text puts that
 * title into both the title element and the heading.
 */
#include "TarnwickApp/Pages/PageTemplate.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <vector>

namespace tarnwick {

namespace {

// The template is cut at the two places the title goes, and text joins the three pieces around it.
constexpr std::u16string_view beforeTitle =
    u"<!doctype html>\n"
    u"<html lang=\"en\">\n"
    u"<head>\n"
    u"    <meta charset=\"utf-8\">\n"
    u"    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    u"    <title>";
constexpr std::u16string_view beforeHeading =
    u"</title>\n"
    u"</head>\n"
    u"<body>\n"
    u"    <main>\n"
    u"        <h1>";
constexpr std::u16string_view afterHeading =
    u"</h1>\n"
    u"    </main>\n"
    u"</body>\n"
    u"</html>";

// Path components, as a file URL made from the text has them.
std::vector<std::u16string_view> components(std::u16string_view path) {
    std::vector<std::u16string_view> out;
    for (auto piece : TextUtilities::split(path, u'/')) {
        if (piece.empty() || piece == u".") continue;
        // A ".." drops the component before it, and at the start it is ignored, so "../a/./b.html"
        // gives "a" and "b.html".
        if (piece == u"..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(piece);
    }
    return out;
}

std::u16string_view withoutExtension(std::u16string_view name) {
    size_t dot = name.rfind(u'.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::u16string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::u16string capitalized(std::u16string_view word) {
    // A first character made of a surrogate pair is uppercased whole, both units together.
    size_t firstLength = word.size() > 1 && (word[0] & 0xFC00) == 0xD800 && (word[1] & 0xFC00) == 0xDC00 ? 2 : 1;
    return TextUtilities::uppercased(word.substr(0, firstLength)) + TextUtilities::lowercased(word.substr(firstLength));
}

} // namespace

std::u16string PageTemplate::text(std::u16string_view title) {
    std::u16string page;
    // The title appears twice, so the reserve matches the final length exactly.
    page.reserve(beforeTitle.size() + beforeHeading.size() + afterHeading.size() + 2 * title.size());
    page += beforeTitle;
    page += title;
    page += beforeHeading;
    page += title;
    page += afterHeading;
    return page;
}

std::u16string PageTemplate::pageTitle(std::u16string_view path, std::u16string_view siteFolderName) {
    auto parts = components(path);
    std::u16string_view name;
    // "docs/index.html" is named "docs"; a root "index.html" takes the site folder's name.
    if (!parts.empty() && (parts.back() == u"index.html" || parts.back() == u"index.htm")) {
        parts.pop_back();
        // The folder's name as it is: a dot in it starts no extension.
        name = parts.empty() ? siteFolderName : parts.back();
    } else if (!parts.empty()) {
        // "my-first_page.html" becomes "my-first_page", then "My First Page".
        name = withoutExtension(parts.back());
    }

    std::u16string spaced(name);
    for (auto& c : spaced) {
        if (c == u'-' || c == u'_') c = u' ';
    }
    std::u16string title;
    for (auto word : TextUtilities::split(spaced, u' ')) {
        if (word.empty()) continue;
        if (!title.empty()) title += u' ';
        title += capitalized(word);
    }
    // An empty path, or a name of only dashes, underscores or spaces, falls back to "New Page".
    return title.empty() ? u"New Page" : title;
}

} // namespace tarnwick
