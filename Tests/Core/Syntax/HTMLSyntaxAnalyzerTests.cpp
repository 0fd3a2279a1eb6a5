/*
 * Tests the HTML analyzer's two outputs: the syntax spans it marks in a text, and the fold regions
 * it finds for elements that cover more than one line. Span tests compare the whole span list, in
 * order, with a hand-written table. Fold tests check exact region ids, compare against a slow
 * reference scanner on random markup, and check that unterminated tags keep the work linear. The
 * last tests edit a page and run the fold scan twice: once resumed from what a SyntaxParseMemory
 * kept, once over the whole text. FoldCheck holds the memory's lock for its lifetime and updates
 * the memory before every resumed scan.
 */
#include "TarnwickCore/Syntax/HTMLSyntaxAnalyzer.h"
#include "TarnwickCore/Syntax/SyntaxParseMemory.h"
#include "TarnwickCore/Text/SharedText.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

using namespace tarnwick;

namespace {

using K = HTMLSyntaxKind;

// Written as {kind, location, length} so that tables stay short. expectSpans turns each entry into
// an HTMLSyntaxSpan with a TextRange.
struct ExpectedSpan {
    K kind;
    size_t location;
    size_t length;
};

// Each call builds a fresh analyzer, so no state carries from one expectation to the next.
std::vector<HTMLSyntaxSpan> spansOf(std::string_view text) { return HTMLSyntaxAnalyzer().spans(u16(text)); }
std::vector<HTMLFoldRegion> regionsOf(std::string_view text) { return HTMLSyntaxAnalyzer().foldRegions(u16(text)); }

// Renders spans as "name(location,length) " for failure messages. An empty list gives an empty
// string, which makes a missing span easy to see.
std::string describe(const std::vector<HTMLSyntaxSpan>& spans) {
    std::string out;
    for (const auto& s : spans) {
        out += std::string(name(s.kind)) + "(" + std::to_string(s.range.location) + "," +
               std::to_string(s.range.length) + ") ";
    }
    return out;
}

// The whole vector is compared at once, so order, count and overlap all matter: one extra or
// missing span fails the case.
void expectSpans(std::string_view text, std::vector<ExpectedSpan> expected) {
    std::vector<HTMLSyntaxSpan> want;
    for (const auto& e : expected) want.push_back({e.kind, TextRange{e.location, e.length}});
    auto got = spansOf(text);
    EXPECT_EQ(got, want) << "text: " << text << "\n got: " << describe(got) << "\nwant: " << describe(want);
}

// The fold scan as first written: every opening tag searches to its ">" on its own and every
// region counts its lines from the start. Slow, but plainly right; the scanner must agree.
std::vector<HTMLFoldRegion> referenceFoldRegions(std::u16string_view t) {
    // Only ASCII letters, digits, '-', ':' and '_' continue a tag name, so in "<a/b" the name is
    // "a".
    auto nameUnit = [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
               c == u':' || c == u'_';
    };
    // An opening tag must begin with an ASCII letter. This is why "<1" and "< div" never open
    // anything.
    auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    // ASCII-only lowering by adding 32 to 'A'..'Z', which lets "<DIV>" be closed by "</div>".
    auto lower = [](std::u16string_view s) {
        std::string out;
        for (char16_t c : s) out += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        return out;
    };
    auto linesBefore = [&](size_t end) {
        int count = 1;
        for (size_t k = 0; k < end; ++k) count += t[k] == u'\n';
        return count;
    };
    // Void element names are never pushed on the stack, so a "</br>" can never close one.
    const std::vector<std::string> voids{"area", "base", "br", "col", "embed", "hr", "img",
                                         "input", "link", "meta", "source", "track", "wbr"};
    // The lowered tag name, the offset of its '<', and the offset just past its '>'.
    struct Open {
        std::string name;
        size_t start, openEnd;
    };
    std::vector<Open> stack;
    std::vector<HTMLFoldRegion> regions;
    // Each branch below moves i forward by at least one unit, so the loop always ends.
    size_t n = t.size(), i = 0;
    while (i < n) {
        if (t[i] != u'<') { ++i; continue; }
        // A comment without "-->" ends the whole scan with `break`, so no tag after it can fold.
        // The search starts after "<!--", which is why "<!-->" does not close itself.
        if (t.substr(i, 4) == u"<!--") {
            size_t f = t.find(u"-->", i + 4);
            if (f == std::u16string_view::npos) break;
            i = f + 3;
            continue;
        }
        // A '<' that is the last unit of the text is plain text.
        if (i + 1 >= n) { ++i; continue; }
        // "<?" and non-comment "<!" run to the next '>' without regard to quotes, or to the end if
        // there is none. Nothing inside them is read as a tag.
        if (t[i + 1] == u'?' || t[i + 1] == u'!') {
            size_t f = t.find(u'>', i);
            i = f == std::u16string_view::npos ? n : f + 1;
            continue;
        }
        // The name is read right after "</". The tag ends just past the next '>', or at the text's
        // end if there is no '>', so "</div" at the end still closes. `lt` keeps the '<' so the
        // hidden range can stop before it.
        if (t[i + 1] == u'/') {
            size_t e = i + 2;
            while (e < n && nameUnit(t[e])) ++e;
            std::string nm = lower(t.substr(i + 2, e - (i + 2)));
            size_t f = t.find(u'>', e);
            size_t end = f == std::u16string_view::npos ? n : f + 1;
            size_t lt = i;
            i = end;
            // A nameless closer such as "</ >", or one met with nothing open, changes nothing.
            if (nm.empty() || stack.empty()) continue;
            bool found = false;
            Open m;
            // Pops until a name matches. A closer that matches nothing therefore empties the whole
            // stack: "<div>\n</span>\n</div>" gives no region.
            while (!stack.empty()) {
                Open top = stack.back();
                stack.pop_back();
                if (top.name == nm) { m = top; found = true; break; }
            }
            if (!found) continue;
            int sl = linesBefore(m.start), el = linesBefore(end);
            if (sl < el && lt >= m.openEnd + 1) {
                regions.push_back({m.name + "-" + std::to_string(m.start) + "-" + std::to_string(end), m.name,
                                   {m.start, end - m.start}, {m.openEnd, lt - m.openEnd}, sl, el});
            }
            continue;
        }
        // '<' followed by anything other than a letter, '/', '?' or '!' is text.
        if (!letter(t[i + 1])) { ++i; continue; }
        size_t e = i + 1;
        while (e < n && nameUnit(t[e])) ++e;
        std::string nm = lower(t.substr(i + 1, e - (i + 1)));
        size_t q = e;
        bool self = false, ok = false;
        // Walks to the tag's '>' and jumps over quoted runs, so a quoted '>' or '/' is ignored. An
        // unclosed quote stops the walk with ok false. Any unquoted '/', even one inside an
        // unquoted value such as "src=a/b", marks the tag self-closing.
        while (q < n) {
            if (t[q] == u'>') { ok = true; break; }
            if (t[q] == u'"' || t[q] == u'\'') {
                size_t c = t.find(t[q], q + 1);
                if (c == std::u16string_view::npos) break;
                q = c + 1;
                continue;
            }
            if (t[q] == u'/') self = true;
            ++q;
        }
        // A tag with no '>' moves the scan on by a single unit only, so each later '<' inside the
        // broken tag is tried again as a tag of its own.
        if (!ok) { ++i; continue; }
        // Only elements that are neither void nor self-closing can later be closed into regions.
        if (!self && std::find(voids.begin(), voids.end(), nm) == voids.end()) stack.push_back({nm, i, q + 1});
        i = q + 1;
    }
    // Regions are sorted by start line, and among equal start lines the longer comes first. Being
    // stable, the sort leaves equal keys in the order their closing tags were met.
    std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) {
        return a.startLine != b.startLine ? a.startLine < b.startLine : a.fullRange.length > b.fullRange.length;
    });
    return regions;
}

} // namespace

TEST(HTMLSyntaxAnalyzerSpans, ReferencesCommentsAndDeclarations) {
    expectSpans("&amp;", {{K::entity, 0, 5}});
    expectSpans("&#169;", {{K::entity, 0, 6}});
    expectSpans("&x:y-z_1;", {{K::entity, 0, 9}});
    // None of these form an entity: a name without ';', an empty name, a space before ';', or a
    // lone '&'.
    for (const char* none : {"&;", "& b", "&amp", "&a", "&a b;", "a & b", "&"}) expectSpans(none, {});
    expectSpans("x &lt;&gt; y", {{K::entity, 2, 4}, {K::entity, 6, 4}});
    expectSpans("<!-- a --> b", {{K::comment, 0, 10}});
    expectSpans("<!-- open", {{K::comment, 0, 9}});
    expectSpans("<!-->x", {{K::comment, 0, 6}});  // the search for "-->" starts after "<!--"
    expectSpans("<!DOCTYPE html>", {{K::declaration, 0, 15}});
    expectSpans("<?xml version='1.0'?>", {{K::declaration, 0, 21}});
    // A declaration without '>' runs to the end of the text.
    expectSpans("<!x", {{K::declaration, 0, 3}});
    expectSpans("<!x '>' y>", {{K::declaration, 0, 6}});  // quotes do not protect ">"
}

TEST(HTMLSyntaxAnalyzerSpans, Tags) {
    // The value span includes its quotes ('x' is at 8 with length 3). The bare attribute "hidden"
    // gives a name only.
    expectSpans("<a href='x' hidden>", {{K::tagBracket, 0, 1},
                                        {K::tagName, 1, 1},
                                        {K::attributeName, 3, 4},
                                        {K::attributeOperator, 7, 1},
                                        {K::attributeValue, 8, 3},
                                        {K::attributeName, 12, 6},
                                        {K::tagBracket, 18, 1}});
    expectSpans("</div>", {{K::tagBracket, 0, 2}, {K::tagName, 2, 3}, {K::tagBracket, 5, 1}});
    // Written as "/>", the two units form one bracket span. With a space between them ("/ >"),
    // only '>' is a bracket and the '/' gets no span.
    expectSpans("<br/>", {{K::tagBracket, 0, 1}, {K::tagName, 1, 2}, {K::tagBracket, 3, 2}});
    expectSpans("<br / >", {{K::tagBracket, 0, 1}, {K::tagName, 1, 2}, {K::tagBracket, 6, 1}});
    // Unquoted values hold "="; "=" before ">" gives no value; a stray "=" is skipped.
    expectSpans("<a b=c=d e= = f>", {{K::tagBracket, 0, 1},
                                     {K::tagName, 1, 1},
                                     {K::attributeName, 3, 1},
                                     {K::attributeOperator, 4, 1},
                                     {K::attributeValue, 5, 3},
                                     {K::attributeName, 9, 1},
                                     {K::attributeOperator, 10, 1},
                                     {K::attributeValue, 12, 1},
                                     {K::attributeName, 14, 1},
                                     {K::tagBracket, 15, 1}});
    // An operator just before '>' has no value span, and the text "x" after the tag gets none
    // either.
    expectSpans("<p a=>x", {{K::tagBracket, 0, 1}, {K::tagName, 1, 1}, {K::attributeName, 3, 1},
                            {K::attributeOperator, 4, 1}, {K::tagBracket, 5, 1}});
    // The quoted '>' at 11 does not end the tag; the bracket is the '>' at 14.
    expectSpans("<p title=\"a>b\">", {{K::tagBracket, 0, 1}, {K::tagName, 1, 1}, {K::attributeName, 3, 5},
                                      {K::attributeOperator, 8, 1}, {K::attributeValue, 9, 5},
                                      {K::tagBracket, 14, 1}});
    // '<' before a space, a digit or nothing, and "</" without a name, all stay plain text.
    for (const char* plain : {"a < b", "1 <2", "< div>", "<3", "<", "</", "x </ y"}) expectSpans(plain, {});
}

TEST(HTMLSyntaxAnalyzerSpans, TagCutOffByTheEndKeepsItsSpansAndRescansItsInsideAsText) {
    // With no '>' the value runs to the end (11 plus 1 is 12, the text's length), and the tag
    // still keeps every span it had.
    expectSpans("<div class=x", {{K::tagBracket, 0, 1},
                                 {K::tagName, 1, 3},
                                 {K::attributeName, 5, 5},
                                 {K::attributeOperator, 10, 1},
                                 {K::attributeValue, 11, 1}});
    // Spans may overlap here: the value covers 8 to 19, and the entity at 13 to 18 is found again
    // inside it when the tag's inside is rescanned as text.
    expectSpans("<a href='?a=1&amp;b", {{K::tagBracket, 0, 1},
                                        {K::tagName, 1, 1},
                                        {K::attributeName, 3, 4},
                                        {K::attributeOperator, 7, 1},
                                        {K::attributeValue, 8, 11},
                                        {K::entity, 13, 5}});
    // Inside a tag cut off by the end, complete tags, comments and entities are found again.
    expectSpans("<a title='x <b> &lt; <!--c-->", {{K::tagBracket, 0, 1},
                                                  {K::tagName, 1, 1},
                                                  {K::attributeName, 3, 5},
                                                  {K::attributeOperator, 8, 1},
                                                  {K::attributeValue, 9, 20},
                                                  {K::tagBracket, 12, 1},
                                                  {K::tagName, 13, 1},
                                                  {K::tagBracket, 14, 1},
                                                  {K::entity, 16, 4},
                                                  {K::comment, 21, 8}});
    // The quote that opens at 8 never closes, so the value runs to 19. The tags "</a>" and "<p>"
    // inside it are still found.
    expectSpans("<a href='x>y</a><p>", {{K::tagBracket, 0, 1},
                                        {K::tagName, 1, 1},
                                        {K::attributeName, 3, 4},
                                        {K::attributeOperator, 7, 1},
                                        {K::attributeValue, 8, 11},
                                        {K::tagBracket, 12, 2},
                                        {K::tagName, 14, 1},
                                        {K::tagBracket, 15, 1},
                                        {K::tagBracket, 16, 1},
                                        {K::tagName, 17, 1},
                                        {K::tagBracket, 18, 1}});
    // A second tag cut off keeps its spans; after it the tail is text for tags, which keeps the
    // scan linear however many follow.
    expectSpans("<a href='x>y</a><p><b title=\"z>w</b><i>", {{K::tagBracket, 0, 1},
                                                          {K::tagName, 1, 1},
                                                          {K::attributeName, 3, 4},
                                                          {K::attributeOperator, 7, 1},
                                                          {K::attributeValue, 8, 31},
                                                          {K::tagBracket, 12, 2},
                                                          {K::tagName, 14, 1},
                                                          {K::tagBracket, 15, 1},
                                                          {K::tagBracket, 16, 1},
                                                          {K::tagName, 17, 1},
                                                          {K::tagBracket, 18, 1},
                                                          {K::tagBracket, 19, 1},
                                                          {K::tagName, 20, 1},
                                                          {K::attributeName, 22, 5},
                                                          {K::attributeOperator, 27, 1},
                                                          {K::attributeValue, 28, 11}});
    // A tag complete before the cut-off one is unaffected.
    expectSpans("<b>x</b><i", {{K::tagBracket, 0, 1}, {K::tagName, 1, 1}, {K::tagBracket, 2, 1},
                               {K::tagBracket, 4, 2}, {K::tagName, 6, 1}, {K::tagBracket, 7, 1},
                               {K::tagBracket, 8, 1}, {K::tagName, 9, 1}});
}

TEST(HTMLSyntaxAnalyzerSpans, CountsUTF16Units) {
    // "é" is one unit, the emoji two.
    expectSpans("\xC3\xA9\xF0\x9F\x98\x80<b>", {{K::tagBracket, 3, 1}, {K::tagName, 4, 1}, {K::tagBracket, 5, 1}});
}

// The expected fields, in order, are: id (name, start and end), tag name, full range, hidden range
// from the '>' of the opening tag to the '<' of the closer, start line and end line.
TEST(HTMLSyntaxAnalyzerFolds, Regions) {
    auto one = regionsOf("<div>\n</div>");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (HTMLFoldRegion{"div-0-12", "div", {0, 12}, {5, 1}, 1, 2}));

    struct Case {
        const char* text;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {}},
        {"<div></div>", {}},
        {"<div>x</div>", {}},
        {"<div>\n\n</div>", {"div-0-13"}},
        {"<ul>\n<li>a\n</ul>", {"ul-0-16"}},          // the open li is discarded
        {"<DIV>\n</div>", {"div-0-12"}},
        {"<p>\n<br>\n</p>", {"p-0-13"}},               // void elements are never opened
        {"<div>\n</span>\n</div>", {}},                // a stray closing tag empties the stack
        {"<div>\r</div>", {}},                         // only a line feed ends a line
        {"<div>\r\n</div>", {"div-0-13"}},
        {"<p><img src=a/b>\n</p>", {"p-0-21"}},        // "/" in an unquoted value: self-closing
        {"<x a='/'>\n</x>", {"x-0-14"}},               // quoted "/" does not count
        {"<div>\n</div><!-- <p>\n</p>", {"div-0-12"}},  // unterminated comment ends the scan
        {"<div>\n<!-- </div> -->\n</div>", {"div-0-28"}},
        {"<div\n>\n</div>", {"div-0-13"}},
        {"<a title='x>\n</a>", {}},                    // the quote never closes: no tag
        {"<div>\n</div", {"div-0-11"}},                // a closing tag without ">" ends at the end
        {"<div>\n</div\n", {"div-0-12"}},
    };
    // Only the ids are compared here; the full fields are checked in the test above and by the
    // reference comparison.
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& r : regionsOf(c.text)) ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
}

TEST(HTMLSyntaxAnalyzerFolds, OrderAndLines) {
    // Two regions on line 1 come out longer first; equal keys keep the order of their closing tags.
    auto regions = regionsOf("<a><b>\nx</b>\n<c>\ny</c>\n</a>");
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].tagName, "a");
    EXPECT_EQ(regions[1].tagName, "b");
    EXPECT_EQ(regions[2].tagName, "c");
    EXPECT_EQ(regions[0].startLine, 1);
    EXPECT_EQ(regions[0].endLine, 5);
    EXPECT_EQ(regions[2].startLine, 3);
    EXPECT_EQ(regions[2].endLine, 4);
    EXPECT_EQ(regions[1].hiddenRange, (TextRange{6, 2}));
}

// The pieces include broken quotes, unterminated comments and tags, CRLF and the void "br". The
// fixed seed 7 makes every one of the 3000 texts (1 to 40 pieces each) reproducible. Whole region
// vectors must be equal.
TEST(HTMLSyntaxAnalyzerFolds, AgreesWithAPlainRescanOnRandomMarkup) {
    const char* pieces[] = {"<div", "<p", "<br", "<a", "</div>", "</p>", "</a", ">", "/>", "/", "\"", "'",
                            "=", " x", "\n", "\r\n", "<!--", "-->", "<!", "<?", "&amp;", "<1", "text", "<"};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = 1 + static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
        auto t = u16(text);
        EXPECT_EQ(HTMLSyntaxAnalyzer().foldRegions(t), referenceFoldRegions(t)) << text;
    }
}

// Unterminated tags read once: a rescan per "<" would take minutes on these texts (and end in
// the test's time-out); tarnwick-bench times them (BM_HTMLScanner_UnterminatedTags).
TEST(HTMLSyntaxAnalyzer, UnterminatedTagTailsStayLinear) {
    // One analyzer produces both the span count and the region count for the same text.
    auto analyzed = [](const std::u16string& text) {
        HTMLSyntaxAnalyzer analyzer;
        return std::pair{analyzer.spans(text).size(), analyzer.foldRegions(text).size()};
    };
    // Many "<a " with no later ">": every tag runs to the end of the text.
    std::u16string small, large;
    // The texts are 60,000 and 600,000 units long. Ten times the text must give close to ten times
    // the spans, which a quadratic scan would not finish in time.
    for (int k = 0; k < 20'000; ++k) small += u"<a ";
    for (int k = 0; k < 200'000; ++k) large += u"<a ";
    const auto [smallSpans, smallRegions] = analyzed(small);
    const auto [largeSpans, largeRegions] = analyzed(large);
    // Only the first two tags are read (bracket, name and every later "<a" as an attribute
    // name); the later "<" are text and are not read again as tags.
    EXPECT_EQ(smallSpans, 20'001u + 20'000u);
    EXPECT_EQ(largeSpans, 200'001u + 200'000u);
    EXPECT_EQ(smallRegions, 0u);
    EXPECT_EQ(largeRegions, 0u);

    std::u16string quotes;  // every opening tag's ">" search walks into the same unclosed quote
    // Each "<a b='x' " closes its own quote, but the final lone "'" never closes. No opening tag
    // reaches a '>', so no region can form.
    for (int k = 0; k < 100'000; ++k) quotes += u"<a b='x' ";
    quotes += u"'";
    EXPECT_EQ(analyzed(quotes).second, 0u);
}

namespace {

// Sections of nested elements over many lines, with comments, void and self-closing elements
// and quoted attributes: several times the distance the scanner keeps its states apart.
std::u16string foldPage(int sections) {
    // Starts with a doctype and a head holding a style. Each section has a quoted '>' in a title,
    // a comment, nested div/p/ul/li, a void "br" and a self-closing "img". Sections are numbered
    // so ids differ.
    std::string text = "<!DOCTYPE html>\n<html>\n<head>\n<style>\np { color: red; }\n</style>\n</head>\n<body>\n";
    for (int k = 0; k < sections; ++k) {
        const std::string n = std::to_string(k);
        text += "<section id=\"s" + n + "\" title='a > b'>\n  <!-- section " + n + " -->\n  <div>\n"
                "    <p>Some <a href=\"/p" + n + ".html\">link</a><br>text <img src=\"i.png\"/></p>\n"
                "    <ul>\n      <li>One</li>\n      <li>Two\n      </li>\n    </ul>\n  </div>\n</section>\n";
    }
    text += "</body>\n</html>\n";
    return u16(text);
}

// Folds from what the last scan kept and from a whole scan: both give the same.
struct FoldCheck {
    SyntaxParseMemory memory;
    std::unique_lock<std::mutex> held = memory.lock();
    HTMLSyntaxAnalyzer analyzer;

    void check(const SharedText& text) {
        memory.update(text);
        const auto resumed = analyzer.foldRegions(memory);
        const auto whole = analyzer.foldRegions(text.string());
        ASSERT_EQ(resumed.size(), whole.size());
        for (size_t k = 0; k < whole.size(); ++k) {
            ASSERT_EQ(resumed[k], whole[k]) << "region " << k << " " << whole[k].id;
        }
    }
};

} // namespace

// After an edit the fold scan resumes from its last state before the edit and stops where it
// meets its earlier scan again; the regions are those of a whole scan, for edits that open or
// close elements, comments and quotes far from where their effect ends.
TEST(HTMLSyntaxAnalyzerFolds, AScanResumedAtTheEditGivesWhatAWholeScanGives) {
    // Edits run in order, each on the text the one before left. Edits named "and ..." undo or
    // finish the edit before them.
    FoldCheck run;
    SharedText text(foldPage(60));
    SharedText beforeDeletion;
    // A missing needle fails the expectation and returns 0, so the edit then lands at the start
    // instead of going out of range.
    auto at = [&](std::u16string_view needle, size_t from = 0) {
        const size_t found = text.string().find(needle, from);
        EXPECT_NE(found, std::u16string::npos) << u8(needle);
        return found == std::u16string::npos ? 0 : found;
    };
    // Recomputed for every edit, since each edit changes the length.
    auto middle = [&] { return text.size() / 2; };
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"a letter in a paragraph", [&] { text = text.replacing(at(u"link</a>", middle()), 0, u"x"); }},
        {"a line break in a paragraph", [&] { text = text.replacing(at(u"text <img", middle()), 0, u"\n"); }},
        {"a new element over two lines", [&] { text = text.replacing(at(u"<ul>", middle()), 0, u"<div>\n</div>"); }},
        {"a closing tag removed", [&] { text = text.replacing(at(u"</ul>", middle()), 5, u""); }},
        {"and put back", [&] { text = text.replacing(at(u"  </div>\n</section>", middle()), 0, u"</ul>"); }},
        {"a comment opened", [&] { text = text.replacing(at(u"<div>", middle()), 0, u"<!--"); }},
        {"and closed further on", [&] { text = text.replacing(at(u"<section", middle() + 400), 0, u"-->"); }},
        {"a quote opened in a tag", [&] { text = text.replacing(at(u"href=\"", middle()) + 6, 0, u"\""); }},
        {"and closed", [&] { text = text.replacing(at(u"href=\"\"", middle()) + 6, 0, u"\""); }},
        {"a tag's end removed", [&] { text = text.replacing(at(u"<div>", middle()) + 4, 1, u""); }},
        {"and put back", [&] { text = text.replacing(at(u"<div\n", middle()) + 4, 0, u">"); }},
        {"an element made self-closing", [&] { text = text.replacing(at(u"<div>", middle()) + 4, 0, u"/"); }},
        {"a key at the very start", [&] { text = text.replacing(0, 0, u"<main>\n"); }},
        {"a key at the very end", [&] { text = text.replacing(text.size(), 0, u"</main>\n"); }},
        {"a multi-line paste",
         [&] {
             text = text.replacing(at(u"<section id=\"s20\""), 0,
                                   u"<article>\n  <p>\n    Pasted\n  </p>\n<!-- a\n comment -->\n</article>\n");
         }},
        {"a large deletion",
         [&] {
             // Kept so that "undone" can go back to the exact earlier text, which makes the memory
             // face a jump back over a large insertion.
             beforeDeletion = text;
             const size_t start = at(u"<section id=\"s10\"");
             text = text.replacing(start, at(u"<section id=\"s40\"") - start, u"");
         }},
        {"undone", [&] { text = beforeDeletion; }},
        {"everything but a line removed", [&] { text = text.replacing(0, text.size() - 12, u""); }},
        {"a whole page again", [&] { text = SharedText(foldPage(8)); }},
    };
    // The first check, on the unedited page, gives the memory a whole scan to resume from.
    run.check(text);
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        run.check(text);
        // Later edits build on the text that failed, so the test stops at the first fatal
        // mismatch.
        if (HasFatalFailure()) return;
    }
}

// 6 seeds, 80 steps each. The position is taken from 0 to size inclusive, a removal is capped at
// the text's end, and one insertion in four is empty.
TEST(HTMLSyntaxAnalyzerFolds, RandomEditsResumedGiveWhatAWholeScanGives) {
    const std::u16string pieces[] = {u"<div>", u"</div>", u"<p>",  u"</p>", u"\n",   u"<!--", u"-->", u"\"", u"'",
                                     u">",     u"<",      u"/>",   u"<br>", u"<a ",  u"x",    u"<!x", u"</", u"\n\n"};
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        FoldCheck run;
        std::mt19937 random(seed);
        SharedText text(foldPage(30));
        run.check(text);
        for (int step = 0; step < 80; ++step) {
            const int edits = random() % 6 == 0 ? 2 : 1;
            for (int k = 0; k < edits; ++k) {
                const size_t at = random() % (text.size() + 1);
                const size_t removed = random() % 3 == 0 ? std::min<size_t>(random() % 60, text.size() - at) : 0;
                const std::u16string inserted =
                    random() % 4 == 0 ? std::u16string() : pieces[random() % std::size(pieces)];
                text = text.replacing(at, removed, inserted);
                // With two edits in a step, the memory sees each of them as its own update before
                // check updates it again with the same text.
                if (edits == 2) run.memory.update(text);
            }
            SCOPED_TRACE(testing::Message() << "step " << step);
            run.check(text);
            if (HasFatalFailure()) return;
        }
    }
}
