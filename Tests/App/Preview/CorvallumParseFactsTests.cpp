// The preview's own script follows each page from its start, in a script world of its own: the
// records of a fence say which elements the parser made, at which place, and what the page's
// scripts did to them since.
#include "TarnwickApp/Views/Preview/WebKitFeatureSwitch.h"
#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Scripts that run while the page parses and after it: one sorts the list and copies a link, one copies the menu,
// one changes a status's text and an attribute, one appends an item with a written item's text;
// a script writes a paragraph while the page parses.
const char* const scriptedPage = R"html(<!doctype html>
<html><head><title>Facts</title>
<style>body { margin: 0; font: 16px sans-serif; } li, a, p, span { display: block; height: 20px; }</style></head>
<body>
<nav id="menu"><a href="/alpha.html">Alpha</a><a href="/berths.html">Berths</a></nav>
<ul id="birds"><li>Cormorant</li><li>Albatross</li><li>Dunlin</li></ul>
<p class="status"><span class="state">Open</span></p>
<div id="quick"></div>
<h2 id="note"></h2>
<script>
const birds = document.getElementById('birds');
[...birds.children].sort((a, b) => a.textContent.localeCompare(b.textContent)).forEach((li) => birds.appendChild(li));
document.write('<p class="written">Written by a script</p>');
document.getElementById('quick').appendChild(document.querySelector('#menu a').cloneNode(true));
</script>
<p id="plain">As written</p>
<script>
document.addEventListener('DOMContentLoaded', () => {
  for (const link of document.querySelectorAll('#menu a')) document.getElementById('quick').appendChild(link.cloneNode(true));
  document.querySelector('.state').textContent = 'Done';
  document.querySelector('.status').setAttribute('data-state', 'done');
  const twin = document.createElement('li');
  twin.textContent = 'Dunlin';
  birds.appendChild(twin);
});
</script>
</body></html>
)html";

// The same page, its first script first writing its paragraph and then putting thousands of
// elements at the page's end before it sorts and copies: the preview follows a script that
// changes the page that often through an observer's records instead of an event for each change.
std::string busyScriptedPage() {
    std::string page = scriptedPage;
    const std::string write = "document.write('<p class=\"written\">Written by a script</p>');\n";
    const size_t at = page.find(write);
    page.erase(at, write.size());
    page.insert(page.find("const birds"), write + "for (let i = 0; i < 2500; i++) document.body.appendChild(document.createElement('i'));\n" +
                                              "document.getElementById('note').append('Noted by a script');\n");
    return page;
}

// The busy page on a long page: thousands of hidden written elements before the script, where
// looking over the page twice would cost more than the records of what the script does.
std::string busyLongScriptedPage() {
    std::string page = busyScriptedPage();
    std::string hidden = "<div hidden>";
    for (int i = 0; i < 6000; ++i) hidden += "<u></u>";
    page.insert(page.find("<script>"), hidden + "</div>\n");
    return page;
}

const CorvallumDOMRecord* withText(const std::vector<CorvallumDOMRecord>& records, std::u16string_view tag,
                                   std::u16string_view text, int which = 0) {
    for (const auto& record : records)
        if (record.tagName == tag && record.wholeText() == std::optional<std::u16string>(text) && which-- == 0) return &record;
    return nullptr;
}

} // namespace

TEST(CorvallumParseFacts, RecordsSayWhatTheParserMadeAndWhatScriptsChanged) {
    for (const std::string& page : {std::string(scriptedPage), busyScriptedPage(), busyLongScriptedPage()}) {
        SCOPED_TRACE(page.size());
        PreviewScriptHarness harness;
        harness.inputs.corvallumSourceText = [&page] { return SharedText(u16(page)); };
        harness.open({{"index.html", page}}, u"index.html");
        auto records = harness.fence({0, 0, 800, 600}).records;

        // Sorted by a script while the page parsed: each keeps its place among the written items.
        const std::pair<const char16_t*, int> birds[] = {{u"Cormorant", 0}, {u"Albatross", 1}, {u"Dunlin", 2}};
        for (const auto& [name, ordinal] : birds) {
            const auto* li = withText(records, u"li", name);
            ASSERT_TRUE(li) << u8(name);
            EXPECT_EQ(li->madeBy, CorvallumElementMaker::parser);
            EXPECT_EQ(li->parsedOrdinal, ordinal);
            EXPECT_EQ(li->parsedCount, 3);
            EXPECT_TRUE(li->movedByScript) << u8(name);
        }
        const auto* twin = withText(records, u"li", u"Dunlin", 1);
        ASSERT_TRUE(twin);
        EXPECT_EQ(twin->madeBy, CorvallumElementMaker::script);

        // Copies of the menu are the script's; the menu's links are the parser's.
        const auto* link = withText(records, u"a", u"Berths");
        const auto* copy = withText(records, u"a", u"Berths", 1);
        ASSERT_TRUE(link && copy);
        EXPECT_EQ(link->madeBy, CorvallumElementMaker::parser);
        EXPECT_EQ(link->parsedOrdinal, 1);
        EXPECT_EQ(copy->madeBy, CorvallumElementMaker::script);
        const auto* early = withText(records, u"a", u"Alpha", 1);
        ASSERT_TRUE(early) << "a copy made while the page parsed";
        EXPECT_EQ(early->madeBy, CorvallumElementMaker::script);

        const auto* state = withText(records, u"span", u"Done");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->madeBy, CorvallumElementMaker::parser);
        EXPECT_TRUE(state->textChangedByScript);
        // Text a script puts into an empty written element, after thousands of changes too.
        if (page.size() != std::string_view(scriptedPage).size()) {
            const auto* note = withText(records, u"h2", u"Noted by a script");
            ASSERT_TRUE(note);
            EXPECT_EQ(note->madeBy, CorvallumElementMaker::parser);
            EXPECT_TRUE(note->textChangedByScript && note->contentChangedByScript);
        }
        const auto* status = withText(records, u"p", u"Done");
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->textChangedByScript);
        EXPECT_TRUE(status->contentChangedByScript);
        EXPECT_EQ(status->attributesChangedByScript, std::vector<std::u16string>{u"data-state"});

        // Markup a script writes while the page parses is the parser's work: it counts among the
        // parser's paragraphs, so the page holds three where the source writes two, and the mapper
        // neither places paragraphs by their order nor takes a paragraph's only written match for it.
        const auto* written = withText(records, u"p", u"Written by a script");
        ASSERT_TRUE(written);
        EXPECT_EQ(written->madeBy, CorvallumElementMaker::parser);
        const auto* plain = withText(records, u"p", u"As written");
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->madeBy, CorvallumElementMaker::parser);
        EXPECT_EQ(plain->parsedOrdinal, 2);
        EXPECT_EQ(plain->parsedCount, 3);
        EXPECT_FALSE(plain->movedByScript || plain->textChangedByScript || plain->contentChangedByScript);

        // Mapped against the page's source: the sorted items land on their own written items, the
        // copies and the appended twin on no editable answer.
        const std::u16string source = u16(page);
        auto result = CorvallumSourceMapper().map(records, source, u"index.html", {u"index.html", u"index.html", {0, 0, 800, 600}});
        auto editableFor = [&](const CorvallumDOMRecord* record) {
            std::vector<std::string> selected;
            for (const auto& c : result.candidates)
                if (*c.dom == *record && (c.confidence == CorvallumConfidence::editableSource ||
                                         c.confidence == CorvallumConfidence::editableAttribute))
                    selected.push_back(u8(source.substr(c.sourceRange->utf16Start, c.sourceRange->utf16Length)));
            return selected;
        };
        EXPECT_EQ(editableFor(withText(records, u"li", u"Albatross")), std::vector<std::string>{"Albatross"});
        EXPECT_EQ(editableFor(withText(records, u"li", u"Dunlin")), std::vector<std::string>{"Dunlin"});
        EXPECT_TRUE(editableFor(twin).empty());
        EXPECT_TRUE(editableFor(copy).empty());
        EXPECT_TRUE(editableFor(written).empty());
        EXPECT_TRUE(editableFor(plain).empty());
        EXPECT_EQ(editableFor(state), (std::vector<std::string>{"<span class=\"state\">Open</span>", "state"}));
        if (page.size() == std::string_view(scriptedPage).size()) continue;
        EXPECT_EQ(harness.evaluate("return document.body.getElementsByTagName('i').length;"), "2500");
    }
}

// Where the engine has no mutation events, the script follows each of the parser's insertions
// instead: the same facts, but for markup written while the page parses, which counts as a
// script's.
TEST(CorvallumParseFacts, WithoutMutationEventsEveryInsertionIsFollowed) {
    PreviewScriptHarness harness;
    setWebKitFeature(webkit_web_view_get_settings(harness.preview.webView()), "MutationEvents", false);
    harness.open({{"index.html", scriptedPage}}, u"index.html");
    ASSERT_EQ(harness.evaluate("return typeof MutationEvent;"), "\"undefined\"");
    auto records = harness.fence({0, 0, 800, 600}).records;

    const auto* albatross = withText(records, u"li", u"Albatross");
    ASSERT_TRUE(albatross);
    EXPECT_EQ(albatross->parsedOrdinal, 1);
    EXPECT_TRUE(albatross->movedByScript);
    const auto* early = withText(records, u"a", u"Alpha", 1);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->madeBy, CorvallumElementMaker::script);
    const auto* written = withText(records, u"p", u"Written by a script");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->madeBy, CorvallumElementMaker::script);
    const auto* plain = withText(records, u"p", u"As written");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->parsedOrdinal, 1);
    EXPECT_EQ(plain->parsedCount, 2);
}

// The page sees nothing of the script, and a page that sets the same name changes nothing.
TEST(CorvallumParseFacts, ThePageNeitherSeesNorChangesThePreviewsScript) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", "<!doctype html><html><body><script>window.__tarnwickParseFacts = { describe(el, r) {"
                                 " r.madeBy = 'script'; } };</script><p>Harbour</p><p>Tides</p></body></html>"}},
                 u"index.html");
    EXPECT_EQ(harness.evaluate("return typeof window.__tarnwickParseFacts.describe;"), "\"function\"");
    auto records = harness.fence({0, 0, 800, 600}).records;
    const auto* tides = withText(records, u"p", u"Tides");
    ASSERT_TRUE(tides);
    EXPECT_EQ(tides->madeBy, CorvallumElementMaker::parser);
    EXPECT_EQ(tides->parsedOrdinal, 1);
}

// The whole text is collapsed across text nodes as the page shows it.
TEST(CorvallumParseFacts, AWholeTextCollapsesWhiteSpaceAcrossTextNodes) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", "<!doctype html><html><body><p id=\"t\">  a <b> b</b>c  <i>\n</i> d<em>  </em></p></body></html>"}},
                 u"index.html");
    auto records = harness.fence({0, 0, 800, 600}).records;
    const auto* paragraph = withText(records, u"p", u"a bc d");
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->textSnippet, u"a c d");
}
