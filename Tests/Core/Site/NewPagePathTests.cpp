/*
 * Checks the helpers that turn typed text into the path of a new page: normalizing it, spotting
 * "." and ".." components, taking the parent folder, validating it with a reason for each refusal,
 * and suggesting a default path. The cases show the normalizing rules. White space is trimmed at
 * both ends and backslashes become slashes. Repeated, leading and trailing slashes collapse.
 * ".html" is added only when the last name has no extension of its own, and a leading dot, as in
 * ".hidden", does not count as one.
 */
#include "TarnwickCore/Site/NewPagePath.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(NewPagePath, TypedPathsAreNormalized) {
    struct Case {
        std::u16string typed, normalized;
    } cases[] = {
        {u"  about  ", u"about.html"},
        {u"blog\\new-post", u"blog/new-post.html"},
        {u"blog//post.html/", u"blog/post.html"},
        {u"\\about.html", u"about.html"},
        {u"page.HTML", u"page.HTML"},
        {u"notes.txt", u"notes.txt"},
        {u"///", u""},
        {u"docs/.hidden", u"docs/.hidden.html"},
    };
    // Converting the typed text with u8 makes a failing case print its input.
    for (const auto& c : cases) EXPECT_EQ(NewPagePath::normalized(c.typed), c.normalized) << u8(c.typed);
    EXPECT_TRUE(NewPagePath::containsUnsafeComponent(u"./about.html"));
    EXPECT_TRUE(NewPagePath::containsUnsafeComponent(u"blog/../about.html"));
    // Only a whole component equal to "." or ".." counts; a name that merely starts with two dots
    // is allowed.
    EXPECT_FALSE(NewPagePath::containsUnsafeComponent(u"blog/..hidden/a.html"));
    EXPECT_EQ(NewPagePath::parentPath(u"blog/2024/post.html"), u"blog/2024");
    // A page in the root folder has the empty string as its parent.
    EXPECT_EQ(NewPagePath::parentPath(u"about.html"), u"");
}

TEST(NewPagePath, TypedTextIsAcceptedAsAPagePathOrRefusedWithTheReason) {
    const std::u16string absolute = u"Create pages inside the opened site; absolute paths are not allowed.";
    const std::u16string empty = u"Enter a relative page path, such as about.html.";
    const std::u16string notHTML = u"New pages must be .html or .htm files.";
    // The refusal for paths that leave the site comes from the class's own constant, so this case
    // follows its wording.
    const std::u16string outside(NewPagePath::outsideSiteMessage);
    struct Case {
        std::u16string typed;
        std::expected<std::u16string, std::u16string> expected;
    } cases[] = {
        {u" about ", u"about.html"},
        {u"blog\\new-post", u"blog/new-post.html"},
        {u"Page.HTM", u"Page.HTM"},
        {u"\\about.html", u"about.html"},  // a backslash is not an absolute path
        {u"  /about.html", std::unexpected(absolute)},
        {u" \t\n", std::unexpected(empty)},
        {u"///x/..", std::unexpected(absolute)},
        {u"notes.txt", std::unexpected(notHTML)},
        {u"page.xhtml", std::unexpected(notHTML)},
        {u"./about.html", std::unexpected(outside)},
        {u"blog/../about.html", std::unexpected(outside)},
        {u"blog\\..\\about.html", std::unexpected(outside)},
        {u"blog/..hidden/a.html", u"blog/..hidden/a.html"},
    };
    // "///x/.." holds a ".." component but is refused as absolute, so the absolute check comes
    // first. Only .html and .htm pass, in any case, and "xhtml" does not count as either.
    for (const auto& c : cases) EXPECT_EQ(NewPagePath::validated(c.typed), c.expected) << u8(c.typed);
}

TEST(NewPagePath, TheSuggestionSitsInTheSelectedDocumentsFolder) {
    // With no selection, or a selection at the root, the suggestion is untitled.html at the root;
    // otherwise it goes into the selected document's folder.
    EXPECT_EQ(NewPagePath::suggested(std::nullopt), u"untitled.html");
    EXPECT_EQ(NewPagePath::suggested(u"index.html"), u"untitled.html");
    EXPECT_EQ(NewPagePath::suggested(u"blog/2024/post.html"), u"blog/2024/untitled.html");
}
