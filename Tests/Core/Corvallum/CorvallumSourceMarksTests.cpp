// The copy of a page's text that the browser's own parser reads beside the page: each start tag
// where the parser reads markup carries its name, its place among the start tags of that name and
// their count; nothing else changes but the content of <noscript>, which is text to the page.
#include "TarnwickCore/Corvallum/CorvallumSourceMarks.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CorvallumSourceMarks, EachStartTagWhereTheParserReadsMarkupCarriesItsPlaceAmongItsName) {
    struct Case {
        const char* name;
        std::u16string page;
        std::u16string marked;
    } cases[] = {
        {"a table with a link between its rows",
         u"<table><tr><td><a href=x>Edit</a></td></tr> <a href=x>Edit</a> <tr></tr></table>",
         u"<table data-tarnwick-source-tag=\"table 0 1\"><tr data-tarnwick-source-tag=\"tr 0 2\">"
         u"<td data-tarnwick-source-tag=\"td 0 1\"><a data-tarnwick-source-tag=\"a 0 2\" href=x>Edit</a></td></tr> "
         u"<a data-tarnwick-source-tag=\"a 1 2\" href=x>Edit</a> <tr data-tarnwick-source-tag=\"tr 1 2\"></tr></table>"},
        {"void, self-closing and upper-case tags", u"<BR><img src=a.png/><P/>",
         u"<BR data-tarnwick-source-tag=\"br 0 1\"><img data-tarnwick-source-tag=\"img 0 1\" src=a.png/>"
         u"<P data-tarnwick-source-tag=\"p 0 1\"/>"},
        {"tags inside text the parser reads as text", u"<textarea><b>x</b></textarea><title><i></i></title><b>y</b>",
         u"<textarea data-tarnwick-source-tag=\"textarea 0 1\"><b>x</b></textarea>"
         u"<title data-tarnwick-source-tag=\"title 0 1\"><i></i></title><b data-tarnwick-source-tag=\"b 0 1\">y</b>"},
        {"a name the tokenizer reads longer than the indexer", u"<a.b>x</a.b><a>y</a>",
         u"<a.b>x</a.b><a data-tarnwick-source-tag=\"a 1 2\">y</a>"},
        {"noscript content left out, attributes kept",
         u"<noscript class=\"n\" title='a>b'><img src=x><p>Turn scripts on</p></NOSCRIPT ><p>After</p>",
         u"<noscript data-tarnwick-source-tag=\"noscript 0 1\" class=\"n\" title='a>b'></NOSCRIPT >"
         u"<p data-tarnwick-source-tag=\"p 0 1\">After</p>"},
        {"an unclosed noscript holds the rest", u"<p>a</p><noscript><p>b</p>",
         u"<p data-tarnwick-source-tag=\"p 0 1\">a</p><noscript data-tarnwick-source-tag=\"noscript 0 1\">"},
    };
    for (const auto& c : cases) EXPECT_EQ(u8(CorvallumSourceMarks::markedCopy(c.page)), u8(c.marked)) << c.name;
}

TEST(CorvallumSourceMarks, TheKeyTellsTextsApart) {
    EXPECT_EQ(CorvallumSourceMarks::key(u"<p>a</p>"), CorvallumSourceMarks::key(u"<p>a</p>"));
    EXPECT_NE(CorvallumSourceMarks::key(u"<p>a</p>"), CorvallumSourceMarks::key(u"<p>b</p>"));
    EXPECT_NE(CorvallumSourceMarks::key(u""), CorvallumSourceMarks::key(std::u16string(1, u'\0')));
}
