/*
 * Checks the fixed page text PageTemplate builds, the titles it derives from page paths and site
 * folder names, and the one-line menu titles and identity of PageUndoSnapshot. Each case pairs an
 * input with the exact expected string, and snapshot texts are checked both through the static
 * menuTitle and through a constructed snapshot.
 */
#include "TarnwickApp/Pages/PageTemplate.h"
#include "TarnwickApp/Document/PageUndoSnapshot.h"

#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

// The title goes in unchanged, with no escaping of & or <, once in the title element and once in
// the h1.
TEST(PageTemplate, TheFixedPageWithTheTitleTwice) {
    EXPECT_EQ(PageTemplate::text(u"A & <B>"),
              u"<!doctype html>\n"
              u"<html lang=\"en\">\n"
              u"<head>\n"
              u"    <meta charset=\"utf-8\">\n"
              u"    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              u"    <title>A & <B></title>\n"
              u"</head>\n"
              u"<body>\n"
              u"    <main>\n"
              u"        <h1>A & <B></h1>\n"
              u"    </main>\n"
              u"</body>\n"
              u"</html>");
    // With an empty title only the fixed text remains, so its length is a constant sum.
    EXPECT_EQ(PageTemplate::text(u"").size(), 151u + 47u + 33u);
}

// Hyphens and underscores split words, each word is capitalized with the rest lowered, and text
// from the last dot on is dropped; a name left empty becomes New Page.
TEST(PageTemplate, TitlesFromPathsAndFolderNames) {
    struct Case {
        std::u16string path, site, title;
    } cases[] = {
        {u"about-us.html", u"", u"About Us"},
        {u"blog/index.html", u"", u"Blog"},
        {u"blog/my_first-post.htm", u"", u"My First Post"},
        {u"docs/API.html", u"", u"Api"},
        {u"2024-report.html", u"", u"2024 Report"},
        {u"x/--.html", u"", u"New Page"},
        {u"my-site", u"", u"My Site"},
        {u"release.v2", u"", u"Release"},
        {u"\u00E9t\u00C9-page.html", u"", u"\u00C9t\u00E9 Page"},
        // A root index page is named after the site folder, never the process's folder.
        {u"index.html", u"my_portfolio", u"My Portfolio"},
        {u"index.htm", u"", u"New Page"},
        {u"index.html", u"my.site", u"My.site"},
        {u"v1.2/index.html", u"", u"V1.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(PageTemplate::pageTitle(c.path, c.site), c.title) << u8(c.path);
}

TEST(PageUndoSnapshot, MenuTitleIsTheFirstNonEmptyLine) {
    std::u16string line48(48, u'a');
    std::u16string line49(49, u'b');
    // 49 user-perceived characters, each two code units: counted as characters, cut whole.
    std::u16string accents;
    // Each accented e is two code units, so a cut at 45 characters keeps 90 code units, as the
    // expected title below shows.
    for (int i = 0; i < 49; ++i) accents += u"e\u0301";
    struct Case {
        std::u16string text, title;
    } cases[] = {
        {u"\n\n  Hello  \nworld", u"Hello"},
        {u"\r\n\u2028\u0085\v\f\u2029Second", u"Second"},
        {u"   \t\nnext", u"Blank page"},
        {u"", u"Blank page"},
        {line48 + u"\nrest", line48},
        {line49, std::u16string(45, u'b') + u"..."},
        {accents, accents.substr(0, 90) + u"..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageUndoSnapshot::menuTitle(c.text), c.title) << u8(c.text);
        EXPECT_EQ(PageUndoSnapshot(c.text).menuTitle(), c.title) << u8(c.text);
    }
    // A snapshot reads only the start of its text, further when the first line lies deep in it
    // or runs long; a line break at the very end of what it read first still ends the line.
    const std::u16string breaks(5000, u'\n'), longLine(9000, u'c');
    const struct {
        std::u16string text, title;
    } deep[] = {
        {breaks + u"  Deep  \n" + longLine, u"Deep"},
        {longLine + u"\nnext", std::u16string(45, u'c') + u"..."},
        {std::u16string(4095, u'\n') + u"\nAt the border", u"At the border"},
        {breaks, u"Blank page"},
    };
    for (const auto& c : deep) EXPECT_EQ(PageUndoSnapshot(c.text).menuTitle(), c.title) << u8(c.title);

    // Equal texts still get distinct ids, and equality follows id, text and creation time
    // together.
    PageUndoSnapshot a(u"text"), b(u"text");
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(a, PageUndoSnapshot(a.id(), u"text", a.createdAt()));
    EXPECT_EQ(a.menuTitle(), u"text");
}
