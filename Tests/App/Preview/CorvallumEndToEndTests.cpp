#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRail.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/TextRange.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"
#include "Tests/Support/SiteLoading.h"

#include <nlohmann/json.hpp>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Hands the preview what the window's container hands it from the store, with `page` shown
// and its fences mapped by the store.
void showStorePage(PreviewScriptHarness& harness, WorkspaceStore& store, const std::u16string& page) {
    harness.inputs.previewTarget = store.previewTarget();
    harness.inputs.siteMap = store.siteMap();
    harness.inputs.currentDocumentID = page;
    harness.inputs.reloadToken = store.previewReloadToken();
    harness.inputs.corvallumEnabled = store.corvallumStore().modeEnabled();
    harness.inputs.corvallumPreviewDirective = store.corvallumStore().previewDirective();
    harness.inputs.onCorvallumRecords = [&store](const std::vector<CorvallumDOMRecord>& records, const CorvallumRect& fence,
                                                 const std::u16string& pageID) { store.applyCorvallumRecords(records, fence, pageID); };
    harness.inputs.corvallumSourceText = [&store] { return store.editorSharedText(); };
    harness.update();
}

// A window's store with the folder's "site" open and Corvallum on, and a preview of its pages.
struct StoreWithPreview {
    explicit StoreWithPreview(const TemporaryFolder& folder) : defaults{folder.path() / "defaults.json"} {
        test::loadSite(store, folder.path() / "site");
        store.corvallumStore().toggleMode();
    }

    // Shows `page` in the preview; true once it has loaded.
    bool show(const std::u16string& page) {
        int loads = harness.finishedLoads;
        showStorePage(harness, store, page);
        return runMainLoopUntil([&] { return harness.finishedLoads > loads; }, 60s);
    }

    // Fences the box of the page's element that `selector` finds, and waits for its result.
    const CorvallumResult* fenceElement(const std::string& selector) {
        std::string box = harness.evaluate("const r = document.querySelector('" + selector +
                                           "').getBoundingClientRect(); return [r.left + scrollX, r.top + scrollY, r.width, r.height];");
        auto numbers = nlohmann::json::parse(box);
        CorvallumRect fence{numbers[0].get<double>(), numbers[1].get<double>(), numbers[2].get<double>(), numbers[3].get<double>()};
        EXPECT_GT(fence.area(), 0) << selector << ": " << box;
        harness.coordinator().runFenceAndDispatch(fence);
        bool answered = runMainLoopUntil([&] {
            const auto& result = store.corvallumStore().result();
            return result && result->selection.fence == fence;
        }, 60s);
        EXPECT_TRUE(answered) << selector;
        return answered ? &*store.corvallumStore().result() : nullptr;
    }

    UserDefaults defaults;
    WorkspaceRecentProjectsStore recent{defaults};
    WorkspaceStore store{recent, DprintFormatterService(std::nullopt)};
    PreviewScriptHarness harness{800, 600};
};

} // namespace

// The whole road of a fence with the real store and mapper: a rectangle dragged over a heading
// of the previewed page becomes a result whose first candidate is that heading's tag in the
// editor's text, counted in UTF-16 code units.
TEST(CorvallumEndToEnd, AFenceDraggedOverAHeadingMapsToThatHeadingsTagInTheEditorText) {
    TemporaryFolder folder;
    folder.write("site/index.html", "<!doctype html>\n<html><head><title>Home \xF0\x9F\x8F\xA0</title>\n"
                                    "<style>body { margin: 0; } h1 { margin: 0; height: 60px; } p { margin: 0; height: 20px; }</style>"
                                    "</head>\n<body>\n<p>Intro \xF0\x9F\x98\x80 text</p>\n"
                                    "<h1 id=\"title\" class=\"big\">Harbour notes</h1>\n<p>After</p>\n</body></html>\n");
    StoreWithPreview window(folder);
    auto& store = window.store;
    auto& harness = window.harness;
    ASSERT_TRUE(store.selectedDocument());
    ASSERT_TRUE(window.show(store.selectedDocument()->relativePath()));
    std::string box = harness.evaluate("const r = document.getElementById('title').getBoundingClientRect(); return [r.top, r.height];");
    ASSERT_EQ(box, "[20,60]") << "the heading sits below the 20 pixel intro";

    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({20, 30});
    overlay.mouseDragged({300, 60});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.corvallumStore().result().has_value(); }, 60s));

    const auto& result = *store.corvallumStore().result();
    EXPECT_EQ(result.selection.fence, (CorvallumRect{20, 30, 280, 30}));
    ASSERT_FALSE(result.candidates.empty());
    const auto& first = result.candidates.front();
    EXPECT_EQ(first.dom->elementID, u"title");
    ASSERT_TRUE(first.sourceRange);
    EXPECT_EQ(first.sourceRange->pageRelativePath, u"index.html");
    // The heading's element in the editor text; the mapper offers its verified text first.
    const std::u16string& text = store.editorText();
    auto open = text.find(u"<h1 id=\"title\"");
    auto close = text.find(u"</h1>");
    ASSERT_NE(open, std::u16string::npos);
    EXPECT_GT(first.sourceRange->utf16Start, open);
    EXPECT_LE(first.sourceRange->utf16End(), close);
    EXPECT_EQ(text.substr(first.sourceRange->utf16Start, first.sourceRange->utf16Length), u"Harbour notes");
    EXPECT_EQ(first.sourceRange->utf16Start, open + std::u16string_view(u"<h1 id=\"title\" class=\"big\">").size());
}

// A card of more than 32 elements, fenced whole: its smallest element, a close button in the
// corner, is still known to take the pointer and its candidate says so; every element is
// tested, not only the largest few.
TEST(CorvallumEndToEnd, AFenceOverACardOfFortyElementsFindsItsSmallestButtonAHitTarget) {
    std::string card = "<!doctype html>\n<html><head><title>Card</title><style>body { margin: 0; } .card { position: relative;"
                       " width: 400px; padding: 10px; } .card p { margin: 0; height: 12px; font-size: 10px; }"
                       " #close { position: absolute; right: 2px; top: 2px; width: 8px; height: 8px; padding: 0; border: 0;"
                       " background: #333; }</style></head>\n<body>\n<div class=\"card\">\n";
    for (int i = 0; i < 40; ++i) card += "<p>Line " + std::to_string(i) + "</p>\n";
    card += "<button id=\"close\" aria-label=\"Close\"></button>\n</div>\n</body></html>\n";
    TemporaryFolder folder;
    folder.write("site/index.html", card);
    StoreWithPreview window(folder);
    auto& store = window.store;
    auto& harness = window.harness;
    ASSERT_TRUE(store.selectedDocument());
    ASSERT_TRUE(window.show(store.selectedDocument()->relativePath()));
    ASSERT_EQ(harness.evaluate("const r = document.getElementById('close').getBoundingClientRect(); return [r.width, r.height];"), "[8,8]");

    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({0, 0});
    overlay.mouseDragged({430, 510});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.corvallumStore().result().has_value(); }, 60s));

    const auto& candidates = store.corvallumStore().result()->candidates;
    ASSERT_GT(candidates.size(), 40u);
    const CorvallumCandidate* button = nullptr;
    int lines = 0;
    for (const auto& candidate : candidates) {
        if (candidate.dom->elementID == u"close") button = &candidate;
        if (candidate.dom->tagName == u"p" && candidate.dom->isPointerHitTarget) ++lines;
    }
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->dom->isPointerHitTarget);
    EXPECT_NE(u8(button->reason).find("Hit target: this element receives pointer events for the fenced surface."), std::string::npos)
        << u8(button->reason);
    EXPECT_EQ(lines, 40) << "each line takes the pointer at its centre";
}

// Pages whose scripts change the DOM after load, fenced over exactly one element's box: no
// candidate of an element inside the fence offers editable source in another element's text, and the record that
// the script's change would have misled lands on its written container.
TEST(CorvallumEndToEnd, PagesThatScriptsChangeAfterLoadMapNoFenceOntoAnotherElement) {
    struct Case {
        std::u16string page;
        std::string fenced;            // selector of the fenced element, after the script ran
        std::u16string fencedSource;   // that element as the page writes it
        std::u16string recordTag;      // the record the script's change misleads...
        std::optional<std::u16string> recordText;
        std::u16string containerSource; // ...and the written element it falls back to, or
        std::u16string ownSource;       // its own written element, where the preview saw the parser make it
        bool fencedElementFirst;       // the fenced element's own record is the first candidate
    } cases[] = {
        {u"deck.html", ".slide:nth-child(2)",
         u"<section class=\"slide\" data-title=\"Plan\"><h2>Plan</h2></section>", u"section", std::nullopt, u"",
         u"<section class=\"slide\" data-title=\"Plan\"><h2>Plan</h2></section>", false},
        {u"highlight.html", "pre code", u"<code class=\"html\">&lt;p&gt;Hello&lt;/p&gt;</code>", u"code", std::nullopt, u"",
         u"<code class=\"html\">&lt;p&gt;Hello&lt;/p&gt;</code>", false},
        {u"words.html", "h1", u"<h1 class=\"title\">Harbour tides today</h1>", u"span", u"tides",
         u"<h1 class=\"title\">Harbour tides today</h1>", u"", true},
        // The second row shown is the fourth written one; the preview saw the parser make it.
        {u"sorted.html", "tbody tr:nth-child(2) td", u"<td>Bittern</td>", u"tr", std::nullopt, u"",
         u"<tr><td>Bittern</td><td>5</td></tr>", false},
        {u"snippets.html", "pre code", u"<code class=\"js\">const tide = 4;</code>", u"span", u"const",
         u"<code class=\"js\">const tide = 4;</code>", u"", false},
    };

    TemporaryFolder folder;
    std::filesystem::copy(fixturePath("scripted-site"), folder.path() / "site", std::filesystem::copy_options::recursive);
    StoreWithPreview window(folder);
    auto& store = window.store;
    auto& harness = window.harness;

    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.page));
        ASSERT_TRUE(store.requestSelectDocument(c.page));
        ASSERT_TRUE(window.show(c.page));

        std::string box = harness.evaluate("const r = document.querySelector('" + c.fenced +
                                           "').getBoundingClientRect(); return [r.left + scrollX, r.top + scrollY, r.width, r.height];");
        auto numbers = nlohmann::json::parse(box);
        CorvallumRect fence{numbers[0].get<double>(), numbers[1].get<double>(), numbers[2].get<double>(), numbers[3].get<double>()};
        ASSERT_GT(fence.area(), 0) << box;
        harness.coordinator().runFenceAndDispatch(fence);
        ASSERT_TRUE(runMainLoopUntil([&] {
            const auto& result = store.corvallumStore().result();
            return result && result->selection.fence == fence;
        }, 60s));

        const std::u16string& text = store.editorText();
        size_t fencedAt = text.find(c.fencedSource);
        ASSERT_NE(fencedAt, std::u16string::npos);
        TextRange fencedRange{fencedAt, c.fencedSource.size()};
        const auto& result = *store.corvallumStore().result();
        for (const auto& candidate : result.candidates) {
            // Records of the elements the fence covers whole: the fenced one and what it holds.
            if (candidate.confidence != CorvallumConfidence::editableSource &&
                candidate.confidence != CorvallumConfidence::editableAttribute)
                continue;
            if (candidate.overlapFraction < 1) continue;
            ASSERT_TRUE(candidate.sourceRange);
            size_t start = candidate.sourceRange->utf16Start, end = candidate.sourceRange->utf16End();
            EXPECT_TRUE(start < fencedRange.end() && end > fencedRange.location)
                << u8(candidate.reason) << ": " << u8(text.substr(start, end - start));
        }

        std::vector<const CorvallumCandidate*> misled;
        for (const auto& candidate : result.candidates)
            if (candidate.dom->tagName == c.recordTag && (!c.recordText || candidate.dom->textSnippet == c.recordText))
                misled.push_back(&candidate);
        if (!c.ownSource.empty()) {
            // The preview saw the parser make the element: it is placed on its own written element.
            size_t ownAt = text.find(c.ownSource);
            ASSERT_NE(ownAt, std::u16string::npos);
            ASSERT_FALSE(misled.empty());
            bool whole = false;
            for (const auto* candidate : misled) {
                ASSERT_TRUE(candidate->sourceRange);
                EXPECT_TRUE(candidate->sourceRange->utf16Start >= ownAt &&
                            candidate->sourceRange->utf16End() <= ownAt + c.ownSource.size())
                    << u8(candidate->reason);
                whole |= candidate->sourceRange->utf16Start == ownAt && candidate->sourceRange->utf16Length == c.ownSource.size();
            }
            EXPECT_TRUE(whole);
            continue;
        }
        ASSERT_EQ(misled.size(), 1u);
        EXPECT_EQ(misled[0]->confidence, CorvallumConfidence::container) << u8(misled[0]->reason);
        ASSERT_TRUE(misled[0]->sourceRange);
        EXPECT_EQ(text.substr(misled[0]->sourceRange->utf16Start, c.containerSource.size()), c.containerSource);

        if (c.fencedElementFirst) {
            const auto& first = result.candidates.front();
            ASSERT_TRUE(first.sourceRange);
            EXPECT_EQ(first.sourceRange->utf16Start, fencedRange.location) << u8(first.reason);
            EXPECT_EQ(first.sourceRange->utf16Length, fencedRange.length) << u8(first.reason);
        }
    }
}

// A card a script writes into an empty container: each of its elements falls back to that
// container. The rail lists every candidate, the container once for each element behind it, and
// each row's Hide and Highlight act on that row's own element in the page.
TEST(CorvallumEndToEnd, ARailRowForEachCandidateActsOnItsOwnElement) {
    TemporaryFolder folder;
    folder.write("site/index.html",
                 "<!doctype html>\n<html><head><title>Card</title><style>body { margin: 0; } .card { margin: 20px; "
                 "width: 260px; }</style></head>\n<body>\n<div id=\"dyn\"></div>\n<script>\n"
                 "document.getElementById('dyn').innerHTML = '<div class=\"card\"><h3>Made by a script</h3>"
                 "<p>Added at run time.</p><button>Press</button></div>';\n</script>\n</body></html>\n");
    StoreWithPreview window(folder);
    auto& store = window.store;
    auto& harness = window.harness;
    ASSERT_TRUE(store.selectedDocument());
    ASSERT_TRUE(window.show(store.selectedDocument()->relativePath()));
    std::string box = harness.evaluate(
        "const r = document.querySelector('.card').getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round);");
    auto card = nlohmann::json::parse(box);
    ASSERT_EQ(card.size(), 4u) << box;

    auto& overlay = harness.preview.container().overlay();
    overlay.mouseDown({card[0].get<double>() - 5, card[1].get<double>() - 5});
    overlay.mouseDragged({card[0].get<double>() + card[2].get<double>() + 5, card[1].get<double>() + card[3].get<double>() + 5});
    overlay.mouseUp();
    ASSERT_TRUE(runMainLoopUntil([&] { return store.corvallumStore().result().has_value(); }, 60s));
    const CorvallumResult result = *store.corvallumStore().result();

    // The rail in a window of its own, tall enough for every row, wired to the store as the
    // preview pane wires it.
    Gtk::Window railWindow;
    auto* rail = Gtk::make_managed<CorvallumCandidateRail>(false);
    railWindow.set_child(*rail);
    railWindow.set_default_size(640, 1000);
    railWindow.present();
    auto follow = [&] {
        rail->showDirective(store.corvallumStore().previewDirective());
        harness.inputs.corvallumPreviewDirective = store.corvallumStore().previewDirective();
        harness.update();
    };
    rail->onToggleCandidateHidden = [&](const CorvallumCandidate& c) { store.corvallumStore().toggleCandidateHidden(c); };
    rail->onHighlightCandidate = [&](const CorvallumCandidate& c) { store.corvallumStore().highlightCandidate(c); };
    rail->show(result, store.corvallumStore().previewDirective());

    ASSERT_EQ(rail->candidates().size(), result.candidates.size());
    for (size_t i = 0; i < result.candidates.size(); ++i) EXPECT_EQ(rail->candidates()[i].id, result.candidates[i].id) << i;
    EXPECT_EQ(rail->countLabel().get_text().raw(),
              std::to_string(result.candidates.size()) + " result" + (result.candidates.size() == 1 ? "" : "s"));

    // The container stands behind the card's heading, paragraph and button, each a row.
    const std::u16string& text = store.editorText();
    const size_t container = text.find(u"<div id=\"dyn\"></div>");
    ASSERT_NE(container, std::u16string::npos);
    const CorvallumSourceRange written{u"index.html", container, std::u16string_view(u"<div id=\"dyn\"></div>").size()};
    auto rowBehind = [&](std::u16string_view tag) -> std::optional<size_t> {
        for (size_t i = 0; i < result.candidates.size(); ++i)
            if (result.candidates[i].sourceRange == written && result.candidates[i].dom->tagName == tag) return i;
        return std::nullopt;
    };
    const auto heading = rowBehind(u"h3"), paragraph = rowBehind(u"p"), button = rowBehind(u"button");
    ASSERT_TRUE(heading && paragraph && button) << result.candidates.size() << " candidates";

    auto row = [&](size_t index) {
        CorvallumCandidateRow* found = nullptr;
        runMainLoopUntil([&] {
            for (auto [i, r] : rail->boundRows())
                if (i == index) found = r;
            return found != nullptr;
        }, 60s);
        return found;
    };
    auto effects = [&] {
        return harness.evaluate("return Array.from(document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]'))"
                                ".map(e => e.localName + ':' + e.getAttribute('data-tarnwick-corvallum-preview-effect'));");
    };
    auto* paragraphRow = row(*paragraph);
    ASSERT_TRUE(paragraphRow);
    g_signal_emit_by_name(paragraphRow->hideButton().gobj(), "clicked");
    follow();
    EXPECT_TRUE(runMainLoopUntil([&] { return effects() == "[\"p:hidden\"]"; }, 60s)) << effects();
    EXPECT_EQ(harness.evaluate("return getComputedStyle(document.querySelector('.card h3')).visibility;"), "\"visible\"");

    auto* buttonRow = row(*button);
    ASSERT_TRUE(buttonRow);
    g_signal_emit_by_name(buttonRow->highlightButton().gobj(), "clicked");
    follow();
    EXPECT_TRUE(runMainLoopUntil([&] { return effects() == "[\"p:hidden\",\"button:highlighted\"]"; }, 60s)) << effects();
    EXPECT_TRUE(row(*paragraph)->hiddenChip().get_visible());
    EXPECT_FALSE(row(*heading)->hiddenChip().get_visible());
    EXPECT_TRUE(row(*button)->isHighlightedRow());
    EXPECT_FALSE(row(*heading)->isHighlightedRow());
    railWindow.destroy();
}

// Where the HTML parser moves or makes elements, the preview's elements are matched to the start
// tags they were made from through the tree the browser's own parser builds from the editor's
// text: a link written between a table's rows (put before the table) and its twins in the rows
// each land on their own start tag; a formatting element the parser recreated after a misnested
// end tag, and a link a script wrote while the page loaded beside its written twin, get no
// editable answer on a written one.
TEST(CorvallumEndToEnd, ElementsTheParserMovesOrMakesLandOnTheirOwnStartTagsOrNone) {
    TemporaryFolder folder;
    const std::string style = "<style>body { margin: 0; font: 16px sans-serif; } a, i, b { display: inline-block; "
                              "min-width: 40px; height: 20px; } td { padding: 4px; }</style>";
    folder.write("site/index.html", "<!doctype html>\n<html><head><title>Rows</title>" + style +
                                        "</head>\n<body>\n<table>\n<tr><td>Ann</td><td><a class=\"btn\" href=\"edit.html\">Edit</a></td></tr>"
                                        " <a class=\"btn\" href=\"edit.html\">Edit</a> "
                                        "<tr><td>Bob</td><td><a class=\"btn\" href=\"edit.html\">Edit</a></td></tr>\n</table>\n"
                                        "</body></html>\n");
    folder.write("site/format.html", "<!doctype html>\n<html><head><title>Format</title>" + style +
                                         "</head>\n<body>\n<p><b>bold <i class=\"it\">both</b> italic</i></p>\n</body></html>\n");
    folder.write("site/write.html", "<!doctype html>\n<html><head><title>Write</title>" + style +
                                        "</head>\n<body>\n<ul><li><a href=\"index.html\">Home</a></li></ul>\n<ul>"
                                        "<script>document.write('<li><a href=\"index.html\">Home</a></li>')</script></ul>\n"
                                        "</body></html>\n");
    StoreWithPreview window(folder);
    auto& store = window.store;

    // The candidates of the fenced element's own record (its box is the fence).
    auto own = [](const CorvallumResult& result, std::u16string_view tag) {
        std::vector<const CorvallumCandidate*> out;
        for (const auto& c : result.candidates)
            if (c.dom->tagName == tag && c.overlapFraction == 1 && !c.dom->pseudoElement) out.push_back(&c);
        return out;
    };
    auto editable = [](const CorvallumCandidate& c) {
        return c.confidence == CorvallumConfidence::editableSource || c.confidence == CorvallumConfidence::editableAttribute;
    };
    // Where the `n`-th (from 0) occurrence of `written` starts in the editor's text.
    auto nth = [&](std::u16string_view written, int n) {
        const std::u16string& text = store.editorText();
        size_t at = text.find(written);
        while (at != std::u16string::npos && n-- > 0) at = text.find(written, at + 1);
        return at;
    };

    {
        SCOPED_TRACE("a link between a table's rows");
        ASSERT_TRUE(window.show(u"index.html"));
        const std::u16string link = u"<a class=\"btn\" href=\"edit.html\">Edit</a>";
        // The page's links in its order (the stray one first), and the place of each one's start tag.
        const std::pair<const char*, int> links[] = {{"body > a", 1}, {"tr:first-child a", 0}, {"tr:last-child a", 2}};
        for (const auto& [selector, written] : links) {
            SCOPED_TRACE(selector);
            const CorvallumResult* result = window.fenceElement(selector);
            ASSERT_TRUE(result);
            const size_t at = nth(link, written);
            ASSERT_NE(at, std::u16string::npos);
            auto candidates = own(*result, u"a");
            ASSERT_FALSE(candidates.empty());
            size_t placed = 0;
            for (const auto* c : candidates) {
                if (!editable(*c)) continue;
                ASSERT_TRUE(c->sourceRange);
                EXPECT_TRUE(c->sourceRange->utf16Start >= at && c->sourceRange->utf16End() <= at + link.size()) << u8(c->reason);
                placed += c->reason.starts_with(u"The page's parser made this <a> from the source's <a> number " +
                                                u16(std::to_string(written + 1)));
            }
            EXPECT_EQ(placed, 1u);
        }
    }
    {
        SCOPED_TRACE("an italic element the parser recreated after a misnested end tag");
        ASSERT_TRUE(store.requestSelectDocument(u"format.html"));
        ASSERT_TRUE(window.show(u"format.html"));
        ASSERT_EQ(window.harness.evaluate("return document.querySelectorAll('i.it').length;"), "2");
        for (const char* selector : {"b > i", "p > i"}) {
            SCOPED_TRACE(selector);
            const CorvallumResult* result = window.fenceElement(selector);
            ASSERT_TRUE(result);
            auto candidates = own(*result, u"i");
            ASSERT_FALSE(candidates.empty());
            for (const auto* c : candidates) EXPECT_FALSE(editable(*c)) << u8(c->reason);
        }
    }
    {
        SCOPED_TRACE("a link a script wrote while the page loaded, beside its written twin");
        ASSERT_TRUE(store.requestSelectDocument(u"write.html"));
        ASSERT_TRUE(window.show(u"write.html"));
        for (const char* selector : {"ul:last-of-type a", "ul:first-of-type a"}) {
            SCOPED_TRACE(selector);
            const CorvallumResult* result = window.fenceElement(selector);
            ASSERT_TRUE(result);
            auto candidates = own(*result, u"a");
            ASSERT_FALSE(candidates.empty());
            bool told = false;
            for (const auto* c : candidates) {
                EXPECT_FALSE(editable(*c)) << u8(c->reason);
                told |= c->confidence == CorvallumConfidence::container &&
                        c->reason.find(u"The page's parser made 2 <a> elements and the source writes 1") != std::u16string::npos;
            }
            EXPECT_TRUE(told) << u8(candidates.front()->reason);
        }
    }
}
