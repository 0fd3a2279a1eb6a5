/*
 * Checks what the preview pane, its page inspection panel, the candidate rail and its rows, the
 * rail's resize handle and the pop-out candidate window show and do. Most tests build a
 * `PreviewPaneHarness`, set its inputs or its inspection and Corvallum stores, call `apply`, and
 * read the pane's accessors. Checks that depend on layout, drawing or a page loading run the main
 * loop until a condition holds. Several tests write real pages into the harness's folder, build a
 * site map with `SiteGraphBuilder` and load them into the web view through `SitePreviewURL`. Theme
 * and font settings are process-wide, so the tests that change them put the old value back.
 */
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateWindowView.h"
#include "TarnwickApp/Kit/SymbolIcons.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/StallingServer.h"
#include "Tests/Support/WebViewScript.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"

#include <gtest/gtest.h>
#include <gtkmm/settings.h>

#include <chrono>
#include <cmath>
#include <set>

using namespace tarnwick;
using namespace std::chrono_literals;
using test::candidate;
using test::PreviewPaneHarness;
using test::openViteProject;

namespace {

// Turns the label's text into a `std::string`, so it can be compared with plain literals.
std::string text(const Gtk::Label& label) { return label.get_text(); }
// What a click on the button does.
void click(Gtk::Widget& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// One harness is shared by every case, and each case sets every input again. No case's result
// therefore depends on the case before it.
TEST(PreviewPane, ShowsEachSectionExactlyWhileItsInputsAskForIt) {
    PreviewPaneHarness h;
    auto& pane = *h.pane;
    PageInspectionSnapshot snapshot;

    // The first six flags are the inputs; the last five are what the pane should then show and
    // allow.
    struct Case {
        const char* name;
        bool pageEmpty, corvallum, loading, hasSnapshot, hasError, hasResult;
        bool card, inspection, candidates, snapshotEnabled, fenceEnabled;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false, false, false, false, true, false},
        {"empty page", true, false, false, false, false, false, true, false, false, true, false},
        {"request started", false, false, true, false, false, false, false, true, false, false, false},
        {"snapshot", false, false, false, true, false, false, false, true, false, true, false},
        {"error only", false, false, false, false, true, false, false, true, false, true, false},
        {"mode on", false, true, false, false, false, false, false, false, false, true, true},
        {"result with mode on", false, true, false, false, false, true, false, false, true, true, true},
        // The rail follows the result, not the mode.
        {"result with mode off", false, false, false, false, false, true, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.inputs.isPageEmpty = c.pageEmpty;
        h.inputs.corvallumEnabled = c.corvallum;
        h.inspection().setIsLoading(c.loading);
        // An empty default snapshot is enough; only whether one is there matters here.
        h.inspection().setSnapshot(c.hasSnapshot ? std::optional(snapshot) : std::nullopt);
        h.inspection().setErrorMessage(c.hasError ? std::optional<std::u16string>(u"Page snapshot failed: x") : std::nullopt);
        // A one-candidate result is enough to bring up the rail.
        h.corvallum().setResult(c.hasResult ? std::optional(test::result({candidate(u"<h1>")})) : std::nullopt);
        h.apply();
        EXPECT_EQ(pane.showsEmptyState(), c.card);
        EXPECT_EQ(pane.showsInspection(), c.inspection);
        EXPECT_EQ(pane.showsCandidates(), c.candidates);
        EXPECT_EQ(pane.pageSnapshotButton().get_sensitive(), c.snapshotEnabled);
        EXPECT_EQ(pane.fenceVisibleAreaButton().get_sensitive(), c.fenceEnabled);
        EXPECT_EQ(pane.corvallumToggle().get_active(), c.corvallum);
    }
    // Without a frontend project the header has no "Vite React" caption; the controls' slot is empty.
    EXPECT_FALSE(pane.frontendCaption().get_visible());
    // No child in the slot means no frontend controls have been put there.
    EXPECT_EQ(pane.frontendControlsSlot().get_first_child(), nullptr);
}

TEST(PreviewPane, TheViteReactCaptionShowsForAFrontendProjectOnly) {
    PreviewPaneHarness h;
    EXPECT_FALSE(h.pane->frontendCaption().get_visible());
    // A fatal failure inside the helper stops the test here rather than letting it check a pane
    // without the project.
    ASSERT_NO_FATAL_FAILURE(openViteProject(h));
    EXPECT_TRUE(h.pane->frontendCaption().get_visible());
    EXPECT_EQ(std::string(h.pane->frontendCaption().get_text()), "Vite React");
}

TEST(PreviewPane, CommandsCallTheirCallbacksAndTheToggleShowsOnlyTheStoresMode) {
    PreviewPaneHarness h;
    auto& pane = *h.pane;
    h.inputs.corvallumEnabled = true;
    h.apply();
    click(pane.pageSnapshotButton());
    click(pane.fenceVisibleAreaButton());
    // The harness's counters record each callback call, so one click each must give exactly one
    // call.
    EXPECT_EQ(h.snapshots, 1);
    EXPECT_EQ(h.fences, 1);

    // Flipping the toggle asks the store and shows the old state until the store answers.
    click(pane.corvallumToggle());
    EXPECT_EQ(h.toggles, 1);
    // The click only reaches the callback. The toggle still shows "on" because it takes its state
    // from the inputs.
    EXPECT_TRUE(pane.corvallumToggle().get_active());
    h.inputs.corvallumEnabled = false;
    h.apply();
    EXPECT_FALSE(pane.corvallumToggle().get_active());
    // Showing the store's new mode through `apply` must not count as another request.
    EXPECT_EQ(h.toggles, 1);
}

TEST(PreviewPane, TheEmptyPageCardLetsPointerInputThroughToThePreview) {
    PreviewPaneHarness h;
    h.inputs.isPageEmpty = true;
    h.apply();
    // Coordinates are only meaningful once the pane has a size.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->get_width() > 0; }));
    auto& preview = h.pane->webPreview();
    double x = 0, y = 0;
    // The preview's centre, in the pane's coordinates, is where the card is expected to lie over
    // it.
    preview.translate_coordinates(*h.pane, preview.get_width() / 2.0, preview.get_height() / 2.0, x, y);
    auto* picked = h.pane->pick(x, y);
    ASSERT_NE(picked, nullptr);
    // What takes the click in the card's middle lies inside the preview, not the card.
    EXPECT_TRUE(picked == &preview || picked->is_ancestor(preview));
}

// The inspection panel and the candidate rail open over the bottom of a scrolled page without
// moving the page: the web view keeps its place and size, so a page laid out by its viewport's
// height does not reflow and the fenced element stays where it was drawn.
TEST(PreviewPane, OpeningTheRailAndThePanelLeavesThePageWhereItWas) {
    // The page is made of full-viewport screens with a 40 px heading after the first one. Reflow
    // caused by a change in the view's height would therefore move the heading, and the test would
    // see it.
    PreviewPaneHarness h;
    h.folder.write("index.html", "<!doctype html><title>Screens</title><style>body { margin: 0 } .screen { height: 100vh }"
                                 " h1 { margin: 0; height: 40px }</style><div class=screen></div>"
                                 "<h1 id=mark>Mark</h1><div class=screen></div><div class=screen></div>");
    // The site map gives the page's preview address; without it the web view would have nothing to
    // load.
    auto map = SiteGraphBuilder().build(h.folder.path());
    ASSERT_TRUE(map.has_value());
    h.inputs.siteMap = std::make_shared<const SiteMap>(*map);
    h.inputs.previewTarget = PreviewTarget::staticPage(u"index.html", SitePreviewURL::url(*map->page(u"index.html")));
    h.apply();
    auto& preview = h.pane->webPreview();
    WebKitWebView* web = preview.webView();
    // Reads readyState and title joined together, so "completeScreens" means this page has fully
    // loaded, not an earlier one. Allows up to 60 seconds.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return test::evaluate(web, "document.readyState + document.title") == "completeScreens"; }, 60s));
    // Scrolls so the heading's top sits 200 px below the viewport's top. The trailing 1 gives the
    // script a simple value to return.
    test::evaluate(web, "window.scrollTo(0, document.getElementById('mark').offsetTop - 200); 1");
    // The preview's top-left corner in pane coordinates, plus its size. If this is unchanged, the
    // web view neither moved nor resized.
    auto placeOf = [&] {
        double x = 0, y = 0;
        preview.translate_coordinates(*h.pane, 0, 0, x, y);
        return std::tuple(x, y, preview.get_width(), preview.get_height());
    };
    auto markTop = [&] { return test::evaluate(web, "String(document.getElementById('mark').getBoundingClientRect().top)"); };
    // The scroll takes effect asynchronously, so the test waits for the 200 before it records the
    // starting place.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return markTop() == "200"; }));
    const auto before = placeOf();

    // Mode on, a loading inspection and a result together bring up both the rail and the panel.
    h.inputs.corvallumEnabled = true;
    h.inspection().setIsLoading(true);
    h.corvallum().setResult(test::result({candidate(u"<h1 id=\"mark\">"), candidate(u"<body>")}));
    h.apply();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return h.pane->candidateRail().get_height() > 0 && h.pane->inspectionPanel().get_height() > 0;
    }));
    // Opening both overlays must not move or resize the web view.
    EXPECT_EQ(placeOf(), before);
    // The heading still at 200 shows the page did not reflow or scroll.
    EXPECT_EQ(markTop(), "200");
    // What lies over the page takes the pointer there, not the page.
    auto& rail = h.pane->candidateRail();
    double x = 0, y = 0;
    rail.translate_coordinates(*h.pane, rail.get_width() / 2.0, rail.get_height() / 2.0, x, y);
    auto* picked = h.pane->pick(x, y);
    // The centre of the rail must hit the rail or a widget inside it.
    EXPECT_TRUE(picked && (picked == &rail || picked->is_ancestor(rail)));
}

// On a page that does not scroll, the rail at the foot of the preview would hide a card fenced
// there for good: it hangs from the top instead, its handle below it, and comes back down for a
// fence near the top.
TEST(PreviewPane, TheCandidatesMoveAsideFromWhatWasFenced) {
    // Each case gives the preview's height, the height taken at its foot, the rail's height and
    // the fenced box's top and bottom. For the fourth case, a rail resting on the 190 taken at the
    // foot would span 600 − 190 − 230 = 180 to 410 and cover 200..380, so the rail goes on top.
    struct Case {
        double area, taken, rail, top, bottom;
        bool onTop;
    } cases[] = {
        {600, 0, 230, 20, 80, false},   // fenced near the top
        {600, 0, 230, 450, 560, true},  // fenced at the foot
        {600, 0, 230, 0, 600, false},   // the whole view: covered alike, the foot stays
        {600, 190, 230, 200, 380, true}, // above the inspection panel, where the rail would be
        {600, 0, 230, -300, -100, false}, // scrolled out of view
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewPane::candidatesGoOnTop(c.area, c.taken, c.rail, c.top, c.bottom), c.onTop)
            << c.top << "..." << c.bottom << " over " << c.area;

    // A real pane, for the handle's placement and its drags when the rail is on top.
    PreviewPaneHarness h(820, 700);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->webPreview().get_height() > 0; }));
    const double height = h.pane->webPreview().get_height();
    // The selection rectangle is x 20, y top, width 260 and height bottom − top. A fence is
    // therefore given by its top and bottom edges.
    auto fence = [&](double top, double bottom) {
        h.corvallum().setResult(CorvallumResult(CorvallumSelection{u"index.html", u"index.html", {20, top, 260, bottom - top}},
                                                {candidate(u"<div id=\"dyn\">")}));
    };
    auto& rail = h.pane->candidateRail();
    // The rail's vertical extent in the preview's coordinates, for comparison with the fenced box.
    auto railSpan = [&] {
        double x = 0, y = 0;
        rail.translate_coordinates(h.pane->webPreview(), 0, 0, x, y);
        return std::pair(y, y + rail.get_height());
    };
    // A box 140 px tall that ends 20 px above the preview's bottom. A rail at the foot would cover
    // it.
    fence(height - 160, height - 20);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->showsCandidatesOnTop() && rail.get_height() > 0; }));
    // Positions are read only after layout, or they would still be the rail's earlier place.
    ASSERT_TRUE(test::waitForLayout(*h.pane));
    EXPECT_LE(railSpan().second, height - 160) << "the card stays in view under the rail";
    double handleTop = 0, y = 0;
    // The horizontal result goes into `y`, which is not used afterwards. `handleTop` takes the
    // vertical one.
    h.pane->resizeHandle().translate_coordinates(h.pane->webPreview(), 0, 0, y, handleTop);
    EXPECT_GE(handleTop, railSpan().second) << "the handle lies between the rail and the page";
    const double before = h.pane->candidateRailHeight();
    // With the rail on top and the handle under it, a downward translation of 30 makes the rail 30
    // taller.
    h.pane->resizeHandle().dragChanged(30);
    h.pane->resizeHandle().dragEnded();
    EXPECT_EQ(h.pane->candidateRailHeight(), before + 30) << "dragged down, it grows";

    // A fence 10..60 near the top sends the rail back to the foot.
    fence(10, 60);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !h.pane->showsCandidatesOnTop(); }));
    ASSERT_TRUE(test::waitForLayout(*h.pane));
    // The rail at the foot starts at or below the fenced box's bottom at 60.
    EXPECT_GE(railSpan().first, 60);
    // At the foot an upward drag grows the rail. The new drag starts from the height the last drag
    // left, so the total is before + 30 + 30.
    h.pane->resizeHandle().dragChanged(-30);
    h.pane->resizeHandle().dragEnded();
    EXPECT_EQ(h.pane->candidateRailHeight(), before + 60) << "dragged up, it grows";
}

// While the preview loads another page, the page before stays in view: a sign over the top of
// the preview names the page on its way until its load is over.
TEST(PreviewPane, ASignShowsWhileThePreviewLoadsAnotherPage) {
    // The server never finishes sending the image, so slow.html's load never ends.
    test::StallingServer images;
    PreviewPaneHarness h;
    h.folder.write("index.html", "<!doctype html><title>Index</title>");
    h.folder.write("slow.html", "<!doctype html><title>Slow</title><img src=\"" + images.url("/never.png") + "\">");
    auto map = SiteGraphBuilder().build(h.folder.path());
    ASSERT_TRUE(map.has_value());
    h.inputs.siteMap = std::make_shared<const SiteMap>(*map);
    // Selecting a page sets both the edited document and the preview target, as the app does when
    // a page is chosen.
    auto select = [&](const std::u16string& id) {
        h.inputs.document = EditableDocument(id, h.folder.path() / std::filesystem::path(id), id, EditableDocumentKind::htmlPage);
        h.inputs.previewTarget = PreviewTarget::staticPage(id, SitePreviewURL::url(*map->page(id)));
        h.apply();
    };
    WebKitWebView* web = h.pane->webPreview().webView();
    auto title = [&] { return test::evaluate(web, "document.title"); };
    select(u"index.html");
    // The index must be fully in place, with no new-target load pending, before the sign is
    // checked.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return title() == "Index" && !h.pane->webPreview().loadsNewTarget(); }, 60s));
    EXPECT_FALSE(h.pane->showsLoadingSign());

    select(u"slow.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->showsLoadingSign(); }, 60s));
    // The sign names the page by its id, followed by an ellipsis character.
    EXPECT_EQ(text(h.pane->loadingSignLabel()), "Loading slow.html\u2026");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return title() == "Slow"; }, 60s));
    // The new title is already showing, but the stalled image keeps the load open, so the sign
    // stays.
    EXPECT_TRUE(h.pane->showsLoadingSign()) << "its image is still on its way";

    // A reload of the page shown shows no sign; the next page's load ends the sign.
    select(u"index.html");
    // Going back to the index replaces the stalled load, and its end clears the sign.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !h.pane->showsLoadingSign() && title() == "Index"; }, 60s));
    // A new token reloads the page already shown. That is not a new target, so no sign appears.
    h.inputs.reloadToken = UUID::random();
    h.apply();
    EXPECT_FALSE(h.pane->webPreview().loadsNewTarget());
    EXPECT_FALSE(h.pane->showsLoadingSign());
}

// WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrast(const Gdk::RGBA& a, const Gdk::RGBA& b) {
    // Turns each sRGB channel to linear light (values up to 0.03928 scale linearly, above that a
    // 2.4 power curve) and weights green most. White gives 1 and black 0.
    auto luminance = [](const Gdk::RGBA& c) {
        auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.get_red()) + 0.7152 * linear(c.get_green()) + 0.0722 * linear(c.get_blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top: for white on black, (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour the window shows at a point of `widget`, as drawn.
Gdk::RGBA drawnColour(const Glib::RefPtr<Gdk::Pixbuf>& image, Gtk::Widget& window, Gtk::Widget& widget, double x, double y) {
    double wx = 0, wy = 0;
    widget.translate_coordinates(window, x, y, wx, wy);
    // Truncation picks the pixel that contains the point.
    const int px = static_cast<int>(wx), py = static_cast<int>(wy);
    // A point outside the picture gives transparent rather than reading past the pixel buffer.
    if (px < 0 || py < 0 || px >= image->get_width() || py >= image->get_height()) return Gdk::RGBA("transparent");
    // The row offset uses the rowstride, because rows may be padded beyond width × channels. Only
    // the first three bytes are read, so any alpha is ignored.
    const guint8* pixel = image->get_pixels() + py * image->get_rowstride() + px * image->get_n_channels();
    Gdk::RGBA colour;
    colour.set_rgba(pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0);
    return colour;
}

// The card over an empty page and the Corvallum toggle's "on" state read plainly in both
// themes: the card's text against its own background, the toggle against the header.
TEST(PreviewPane, TheEmptyPageCardAndTheActiveCorvallumToggleReadInLightAndDark) {
    auto settings = Gtk::Settings::get_default();
    const bool wasDark = settings->property_gtk_application_prefer_dark_theme().get_value();
    // A temporary folder holds the window pictures, which are taken again on each retry.
    test::TemporaryFolder shots;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        settings->property_gtk_application_prefer_dark_theme() = dark;
        PreviewPaneHarness h;
        h.inputs.isPageEmpty = true;
        h.inputs.corvallumEnabled = true;
        h.apply();
        auto& card = h.pane->emptyStateCard();
        auto& toggle = h.pane->corvallumToggle();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return card.get_width() > 0 && toggle.get_width() > 0; }));
        // Once the page under the card has drawn: it is white in either theme.
        const auto path = shots.path() / "pane.png";
        Glib::RefPtr<Gdk::Pixbuf> image;
        auto& page = h.pane->webPreview();
        // Takes pictures until a point 10 px inside the preview's bottom-left corner is white to
        // within a ratio of 1.05. Only then has the page under the card drawn, and the card's
        // colours can be read against it.
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            if (!test::saveWidgetPNG(*h.window, path)) return false;
            image = Gdk::Pixbuf::create_from_file(path.string());
            return contrast(drawnColour(image, *h.window, page, 10, page.get_height() - 10), Gdk::RGBA("white")) < 1.05;
        }));

        // The headline is taken to be the card's second child, so this depends on the order in
        // which the card adds its children.
        auto* headline = card.get_first_child()->get_next_sibling();
        ASSERT_NE(headline, nullptr);
        // The text colour comes from the style, since the text's own pixels are antialiased.
        const Gdk::RGBA text = headline->get_style_context()->get_color();
        // Beside the texts, inside the card's padding.
        const Gdk::RGBA cardBackground = drawnColour(image, *h.window, card, 8, card.get_height() / 2.0);
        // 4.5 is WCAG's minimum ratio for normal text.
        EXPECT_GE(contrast(text, cardBackground), 4.5) << cardBackground.to_string() << " under " << text.to_string();

        // A point 4 px inside the toggle's left edge, at half its height: the "on" fill, away from
        // the label.
        const Gdk::RGBA on = drawnColour(image, *h.window, toggle, 4, toggle.get_height() / 2.0);
        // The header above the buttons, clear of any focus ring.
        const Gdk::RGBA header = drawnColour(image, *h.window, *h.pane, 4, 3);
        // 3.0 is WCAG's minimum ratio for user interface components against what is next to them.
        EXPECT_GE(contrast(on, header), 3.0) << on.to_string() << " on " << header.to_string();
    }
    // Put back even though each pass built its own harness, because the setting outlives them.
    settings->property_gtk_application_prefer_dark_theme() = wasDark;
}

// ---- Page inspection panel ----------------------------------------------------------------

PageInspectionSnapshot snapshotOf(int headings, std::vector<std::pair<std::u16string, bool>> links,
                                  std::vector<std::pair<std::u16string, bool>> images, std::vector<int> sheets) {
    // Heading i has level i and the text "Heading" plus one character. Links have no text. A
    // missing image has no alt, and each stylesheet has only its rule count.
    PageInspectionSnapshot s;
    for (int i = 1; i <= headings; ++i) s.headings.push_back({i, u"Heading " + std::u16string(1, u'0' + i), std::nullopt});
    for (auto& [href, local] : links) s.links.push_back({href, u"", local});
    for (auto& [src, missing] : images) s.images.push_back({src, missing ? std::nullopt : std::optional<std::u16string>(u"alt"), missing});
    for (int rules : sheets) s.stylesheets.push_back({std::nullopt, rules, std::nullopt});
    return s;
}

// A metric chip shows counts: "Links 4L / 2E" is local against external links, "Missing Alt 1/4"
// is images without alt out of all images, and "CSS Rules" is the sum of rules over sheets (12 +
// 30 = 42). Each list shows its title and then at most three entries, or "None".
TEST(PageInspectionPanel, ShowsCountsAndTheFirstThreeOfEachList) {
    struct Case {
        const char* name;
        PageInspectionSnapshot snapshot;
        std::vector<std::string> metrics;
        std::vector<std::vector<std::string>> lists;
    };
    // A 300-character folder name gives a path far wider than the panel.
    const std::u16string longPath = u"assets/" + std::u16string(300, u'x') + u"/photo.png";
    PageInspectionSnapshot odd;
    // An empty heading, a level-0 heading, the same local link twice and an image with an empty
    // source: values a page can really report.
    odd.headings = {{1, u"", std::nullopt}, {0, u"Zero", std::nullopt}};
    odd.images = {{u"", std::nullopt, true}, {longPath, std::nullopt, true}};
    odd.links = {{u"a.html", u"", true}, {u"a.html", u"", true}, {u"https://x.example/", u"", false}};
    const Case cases[] = {
        {"empty page", {},
         {"Headings 0", "Links 0L / 0E", "Missing Alt 0/0", "CSS Rules 0", "Sheets 0"},
         {{"Headings", "None"}, {"Local Links", "None"}, {"Missing Alt", "None"}}},
        {"five headings, mixed links and images",
         snapshotOf(5, {{u"https://a.example/", false}, {u"one.html", true}, {u"two.html", true},
                        {u"//cdn.example/x", false}, {u"three.html", true}, {u"four.html", true}},
                    {{u"a.png", true}, {u"b.png", false}, {u"c.png", false}, {u"d.png", false}}, {12, 30}),
         {"Headings 5", "Links 4L / 2E", "Missing Alt 1/4", "CSS Rules 42", "Sheets 2"},
         {{"Headings", "H1 Heading 1", "H2 Heading 2", "H3 Heading 3"},
          {"Local Links", "one.html", "two.html", "three.html"},
          {"Missing Alt", "a.png"}}},
        // An empty heading keeps its blank, level 0 shows as H0, equal hrefs both show, an
        // image without src is an empty line.
        {"odd values", odd,
         {"Headings 2", "Links 2L / 1E", "Missing Alt 2/2", "CSS Rules 0", "Sheets 0"},
         {{"Headings", "H1 ", "H0 Zero"}, {"Local Links", "a.html", "a.html"}, {"Missing Alt", "", u8(longPath)}}},
    };
    // One panel serves every case, so each `show` must fully replace what the last one drew.
    Gtk::Window window;
    auto* panel = Gtk::make_managed<PageInspectionPanel>();
    window.set_child(*panel);
    window.set_default_size(420, 190);
    window.present();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are the snapshot or null, whether a request is in flight, and the error
        // message if there is one.
        panel->show(&c.snapshot, false, std::nullopt);
        EXPECT_EQ(panel->visibleBody(), "snapshot");
        EXPECT_FALSE(panel->showsProgress());
        EXPECT_EQ(panel->metricTexts(), c.metrics);
        EXPECT_EQ(panel->listTexts(), c.lists);
    }
    window.destroy();
}

TEST(PageInspectionPanel, LoadingWaitsAndAnErrorHidesAnOlderSnapshot) {
    PageInspectionPanel panel;
    auto snapshot = snapshotOf(1, {}, {}, {});
    // With nothing to show yet, the panel waits with the progress indicator.
    panel.show(nullptr, true, std::nullopt);
    EXPECT_EQ(panel.visibleBody(), "waiting");
    EXPECT_TRUE(panel.showsProgress());
    // A new request keeps the previous snapshot in view with the progress indicator.
    panel.show(&snapshot, true, std::nullopt);
    EXPECT_EQ(panel.visibleBody(), "snapshot");
    EXPECT_TRUE(panel.showsProgress());
    // An error replaces the older snapshot and stops the progress indicator.
    panel.show(&snapshot, false, u"Page snapshot failed: javascriptError(\"boom\")");
    EXPECT_EQ(panel.visibleBody(), "error");
    EXPECT_EQ(text(panel.errorLabel()), "Page snapshot failed: javascriptError(\"boom\")");
    EXPECT_FALSE(panel.showsProgress());
}

TEST(PageInspectionPanel, ChipsWrapOntoMoreRowsInANarrowPanel) {
    auto snapshot = snapshotOf(2, {}, {}, {});
    // Builds a panel at the given width and counts the distinct top edges of the five metric
    // chips, each of which must stay at least 92 px wide. At 240 px, five chips of 92 px or more
    // cannot fit on one line.
    auto rowsAtWidth = [&](int width) {
        Gtk::Window window;
        auto* panel = Gtk::make_managed<PageInspectionPanel>();
        window.set_child(*panel);
        window.set_default_size(width, 190);
        window.present();
        panel->show(&snapshot, false, std::nullopt);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return panel->get_width() > 0; }));
        // Chip positions are read only after layout has settled at the window's width.
        EXPECT_TRUE(test::waitForLayout(*panel));
        std::set<int> tops;
        for (int i = 0; i < 5; ++i) {
            auto* chip = panel->metricGrid().get_child_at_index(i);
            double x = 0, y = 0;
            chip->translate_coordinates(panel->metricGrid(), 0, 0, x, y);
            tops.insert(static_cast<int>(y));
            EXPECT_GE(chip->get_width(), 92);
        }
        window.destroy();
        return tops.size();
    };
    EXPECT_EQ(rowsAtWidth(900), 1u);
    EXPECT_GE(rowsAtWidth(240), 2u);
}

// ---- Candidate rail and rows ----------------------------------------------------------------

TEST(CorvallumCandidateRail, CountsItsCandidatesAndShowsTheEmptyState) {
    // The flag decides whether the rail has a pop-out button. A rail made with false has none.
    CorvallumCandidateRail rail(true);
    // One result is counted in the singular, zero and twelve in the plural. Only zero shows the
    // empty state.
    for (auto [count, label] : {std::pair{0, "0 results"}, {1, "1 result"}, {12, "12 results"}}) {
        std::vector<CorvallumCandidate> candidates;
        for (int i = 0; i < count; ++i) candidates.push_back(candidate(u"<li>"));
        rail.show(test::result(candidates), CorvallumPreviewDirective::empty());
        EXPECT_EQ(text(rail.countLabel()), label);
        EXPECT_EQ(rail.showsEmptyState(), count == 0);
    }
    ASSERT_NE(rail.popOutButton(), nullptr);
    EXPECT_EQ(CorvallumCandidateRail(false).popOutButton(), nullptr);
}

// A rail in a window, so the list view makes and binds its rows.
struct RailHost {
    Gtk::Window window;
    // The window owns the managed rail. The destructor destroys the window, and the rail goes with
    // it.
    CorvallumCandidateRail* rail = Gtk::make_managed<CorvallumCandidateRail>(true);
    RailHost() {
        window.set_child(*rail);
        window.set_default_size(640, 400);
        window.present();
    }
    ~RailHost() { window.destroy(); }
    // Runs the main loop until the list view has bound a row at that index. If it never does, the
    // wait gives up and the result is null.
    CorvallumCandidateRow* row(size_t index) {
        CorvallumCandidateRow* found = nullptr;
        test::runMainLoopUntil([&] {
            for (auto [i, r] : rail->boundRows())
                if (i == index) found = r;
            return found != nullptr;
        });
        return found;
    }
};

// One candidate for each confidence level, and a pseudo-element. Hidden, highlighted and both at
// once give each combination of marks.
TEST(CorvallumCandidateRail, RowsShowConfidenceMarksAndGeneratedLayerTitles) {
    RailHost host;
    auto source = candidate(u"<h1 class=\"title\">", CorvallumConfidence::editableSource);
    auto attribute = candidate(u"class=\"x\"", CorvallumConfidence::editableAttribute, CorvallumCandidateKind::classAttribute);
    auto container = candidate(u"<section>", CorvallumConfidence::container, CorvallumCandidateKind::section);
    auto rendered = candidate(u"Rendered text", CorvallumConfidence::renderedOnly, CorvallumCandidateKind::text, std::nullopt);
    auto external = candidate(u"<div>", CorvallumConfidence::generatedOrExternal, CorvallumCandidateKind::unknown, std::nullopt);
    auto pseudo = candidate(u"::before", CorvallumConfidence::editableSource, CorvallumCandidateKind::text,
                            CorvallumSourceRange{u"index.html", 2, 3}, u"::before");
    CorvallumPreviewDirective directive;
    directive.hiddenCandidates = {container, pseudo};
    // Being hidden overrides: the container's row shows the "Clear Highlight" title but its
    // highlight button is disabled.
    directive.highlightedCandidate = container; // hidden and highlighted at once
    host.rail->show(test::result({source, attribute, container, rendered, external, pseudo}), directive);

    struct Expect {
        const char* chip;
        bool selectable, hidden, highlighted;
        const char* highlightTitle;
        const char* hideTitle;
        const char* hideTooltip;
        const char* symbol;
    };
    // Confidence sets the chip and whether the row can jump to source; the kind sets the symbol.
    // The "::before" candidate gets generated-layer titles and tooltips in place of the element
    // ones.
    const Expect expected[] = {
        {"Source", true, false, false, "Highlight Boundary", "Hide Element", "Hide this element in the preview", "textformat.size"},
        {"Attribute", true, false, false, "Highlight Boundary", "Hide Element", "Hide this element in the preview", "number"},
        {"Container", true, true, true, "Clear Highlight", "Show Element", "Show this element in the preview", "rectangle.3.group"},
        {"Rendered", false, false, false, "Highlight Boundary", "Hide Element", "Hide this element in the preview", "text.alignleft"},
        {"External", false, false, false, "Highlight Boundary", "Hide Element", "Hide this element in the preview", "questionmark.square"},
        {"Source", true, true, false, "Highlight Boundary", "Show Generated Layer", "Show this generated CSS layer in the preview", "text.alignleft"},
    };
    // The rows are found by candidate id in the result's order, so the expectations need not
    // depend on how the result orders candidates.
    const CorvallumCandidate* order[] = {&source, &attribute, &container, &rendered, &external, &pseudo};
    // The ids come from `candidate()`, so a second result of the same candidates has the same ids
    // as the one shown.
    const auto& shown = test::result({source, attribute, container, rendered, external, pseudo}).candidates;
    auto rowOf = [&](const CorvallumCandidate& c) {
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].id == c.id) return host.row(i);
        return static_cast<CorvallumCandidateRow*>(nullptr);
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        auto* row = rowOf(*order[i]);
        ASSERT_NE(row, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ(text(row->label()), u8(order[i]->label));
        EXPECT_EQ(text(row->confidenceChip()), e.chip);
        EXPECT_EQ(row->selectButton().get_sensitive(), e.selectable);
        // The highlight and hide buttons stay usable on rows that cannot jump to source;
        // only a hidden row's highlight button is disabled.
        EXPECT_EQ(row->highlightButton().get_sensitive(), !e.hidden);
        EXPECT_TRUE(row->hideButton().get_sensitive());
        EXPECT_EQ(row->hiddenChip().get_visible(), e.hidden);
        EXPECT_EQ(row->isHighlightedRow(), e.highlighted);
        EXPECT_EQ(row->highlightTitle(), e.highlightTitle);
        EXPECT_EQ(row->hideTitle(), e.hideTitle);
        EXPECT_EQ(std::string(row->hideButton().get_tooltip_text()), e.hideTooltip);
        // The symbol is compared through `SymbolIcons::iconName`, the icon name the theme is asked
        // for.
        EXPECT_EQ(std::string(row->kindImage().get_icon_name()), SymbolIcons::iconName(e.symbol));
    }
    // An empty directive clears every hidden and highlight mark.
    host.rail->showDirective(CorvallumPreviewDirective::empty());
    EXPECT_EQ(std::string(rowOf(pseudo)->highlightButton().get_tooltip_text()), "Highlight this generated CSS layer in the preview");
    EXPECT_EQ(std::string(rowOf(source)->reason().get_tooltip_text()), "Matched the element's tag and its text in the page source.");

    // The new directive re-marked the rows in place.
    EXPECT_FALSE(rowOf(container)->hiddenChip().get_visible());
    EXPECT_FALSE(rowOf(container)->isHighlightedRow());
    EXPECT_TRUE(rowOf(container)->highlightButton().get_sensitive());
}

// Each click goes to a different row. The order of calls must then name exactly the candidate each
// clicked row showed.
TEST(CorvallumCandidateRail, RowButtonsHandTheirOwnCandidateToTheCallbacks) {
    RailHost host;
    std::vector<std::pair<std::string, UUID>> calls;
    host.rail->onSelectCandidate = [&](const CorvallumCandidate& c) { calls.emplace_back("select", c.id); };
    host.rail->onToggleCandidateHidden = [&](const CorvallumCandidate& c) { calls.emplace_back("hide", c.id); };
    host.rail->onHighlightCandidate = [&](const CorvallumCandidate& c) { calls.emplace_back("highlight", c.id); };
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 3; ++i) candidates.push_back(candidate(u"<p>"));
    host.rail->show(test::result(candidates), CorvallumPreviewDirective::empty());
    click(host.row(1)->selectButton());
    click(host.row(2)->hideButton());
    click(host.row(0)->highlightButton());
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, UUID>>{
                         {"select", candidates[1].id}, {"hide", candidates[2].id}, {"highlight", candidates[0].id}}));
}

TEST(CorvallumCandidateRail, MakesRowsForTheViewOnlyAndRebindsThemAsItScrolls) {
    RailHost host;
    std::vector<CorvallumCandidate> candidates;
    // Distinct ids let a label check tell which candidate a row is bound to.
    for (int i = 0; i < 1000; ++i) candidates.push_back(candidate(u"<li id=\"item-" + u16(std::to_string(i)) + u"\">"));
    const auto shown = test::result(candidates).candidates;
    host.rail->show(test::result(candidates), CorvallumPreviewDirective::empty());
    ASSERT_NE(host.row(0), nullptr);
    auto rowsMatch = [&] {
        auto rows = host.rail->boundRows();
        for (auto [index, row] : rows)
            if (text(row->label()) != u8(shown[index].label)) return false;
        return !rows.empty();
    };
    EXPECT_TRUE(rowsMatch());
    // Fewer than 20 rows for 1,000 candidates shows rows are made for the view only.
    EXPECT_LT(host.rail->boundRows().size(), 20u);

    // Scrolled to the end: the last candidates are in view, in the same few rows.
    auto adjustment = host.rail->scroller().get_vadjustment();
    // The end is worked out again from the upper bound and page size in each of the five rounds,
    // after the layout of the round before.
    for (int step = 0; step < 5; ++step) {
        adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        EXPECT_TRUE(test::waitForLayout(*host.rail));
    }
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto rows = host.rail->boundRows();
        // The last bound row is the 999th candidate only once the list has really reached the end.
        return !rows.empty() && rows.back().first == 999;
    }));
    // Every reused row must now show the label of the candidate at its new index.
    EXPECT_TRUE(rowsMatch());
    EXPECT_LT(host.rail->boundRows().size(), 20u);
    // A click on a rebound row reaches the candidate it shows now.
    UUID clicked;
    host.rail->onToggleCandidateHidden = [&](const CorvallumCandidate& c) { clicked = c.id; };
    click(host.rail->boundRows().back().second->hideButton());
    EXPECT_EQ(clicked, shown[999].id);
}

// Rows just out of view are bound ahead of a scroll: a directive given meanwhile marks them too,
// so each row scrolled to shows its candidate's marks, whichever way the list goes.
TEST(CorvallumCandidateRail, RowsScrolledToShowTheMarksGivenWhileTheyWereOutOfView) {
    RailHost host;
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 60; ++i) candidates.push_back(candidate(u"<li id=\"item-" + u16(std::to_string(i)) + u"\">"));
    host.rail->show(test::result(candidates), CorvallumPreviewDirective::empty());
    ASSERT_NE(host.row(0), nullptr);
    auto adjustment = host.rail->scroller().get_vadjustment();
    // The targets are fractions of the scrollable range, and the list moves down, then further
    // down, then up twice. This covers rows bound ahead in both directions.
    for (double target : {0.5, 1.0, 0.25, 0.0}) {
        SCOPED_TRACE(target);
        // Every candidate hidden, then every other one: the rows around the view change marks
        // while out of it.
        CorvallumPreviewDirective directive;
        // Every candidate is hidden first and then only the even-indexed ones. A row that kept its
        // first mark would therefore show up as wrong on the odd indices.
        directive.hiddenCandidates = candidates;
        host.rail->showDirective(directive);
        directive.hiddenCandidates.clear();
        for (size_t i = 0; i < candidates.size(); i += 2) directive.hiddenCandidates.push_back(candidates[i]);
        host.rail->showDirective(directive);
        // A fraction of upper minus page size, so 1.0 is the last possible scroll position.
        const double value = target * (adjustment->get_upper() - adjustment->get_page_size());
        adjustment->set_value(value);
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto rows = host.rail->boundRows();
            // Waits until the scroll has landed and the bound rows cover the whole view, from the
            // value down to the smaller of value + page and the upper bound.
            return adjustment->get_value() == value && !rows.empty() &&
                   rows.front().second->get_allocation().get_y() <= value &&
                   rows.back().second->get_allocation().get_y() + rows.back().second->get_allocation().get_height() >=
                       std::min(value + adjustment->get_page_size(), adjustment->get_upper());
        }));
        for (auto [index, row] : host.rail->boundRows()) {
            EXPECT_EQ(text(row->label()), u8(candidates[index].label));
            // Only the even-indexed candidates are hidden under the last directive.
            EXPECT_EQ(row->hiddenChip().get_visible(), index % 2 == 0) << index;
        }
    }
}

TEST(CorvallumCandidateRow, EveryKindHasItsSymbolInTheTheme) {
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    const std::pair<CorvallumCandidateKind, const char*> table[] = {
        {CorvallumCandidateKind::text, "text.alignleft"},       {CorvallumCandidateKind::link, "link"},
        {CorvallumCandidateKind::image, "photo"},                {CorvallumCandidateKind::button, "rectangle.and.hand.point.up.left"},
        {CorvallumCandidateKind::formLabel, "tag"},              {CorvallumCandidateKind::heading, "textformat.size"},
        {CorvallumCandidateKind::section, "rectangle.3.group"}, {CorvallumCandidateKind::listItem, "list.bullet"},
        {CorvallumCandidateKind::navItem, "list.dash"},          {CorvallumCandidateKind::container, "square.dashed"},
        {CorvallumCandidateKind::styleAttribute, "paintbrush"},  {CorvallumCandidateKind::classAttribute, "number"},
        {CorvallumCandidateKind::unknown, "questionmark.square"},
    };
    // Each kind must map to its symbol, the symbol must be known to `SymbolIcons`, and the icon
    // theme must have an icon for it.
    for (auto [kind, symbol] : table) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(systemImageName(kind), symbol);
        EXPECT_TRUE(SymbolIcons::isKnown(symbol));
        EXPECT_TRUE(theme->has_icon(SymbolIcons::iconName(symbol)));
    }
}

// ---- Resize handle ----------------------------------------------------------------------

TEST(CandidateRailResizeHandle, DragsWithinItsBoundsFromTheHeightTheDragBeganAt) {
    // The height grows as the translation goes up (negative) and is held between 120 and 420. For
    // example, 220 − (−30) = 250, while 220 − (−500) = 720 is held at 420 and 220 − 500 = −280 is
    // held at 120.
    const std::tuple<double, double, double> table[] = {
        {220, -500, 420}, {220, 500, 120}, {220, -200, 420}, {220, 100, 120}, {220, -30, 250}, {220, 0, 220},
    };
    for (auto [start, translation, height] : table) {
        EXPECT_EQ(CandidateRailResizeHandle::heightForDrag(start, translation), height) << start << " " << translation;
    }

    PreviewPaneHarness h;
    auto& pane = *h.pane;
    auto& handle = pane.resizeHandle();
    // 220 is the height a pane starts with.
    EXPECT_EQ(pane.candidateRailHeight(), 220);
    handle.dragChanged(-10);
    handle.dragChanged(-60); // the translation so far, from where the drag began
    // The translation counts from where the drag began, so −60 after −10 gives 220 + 60 = 280, not
    // 290.
    EXPECT_EQ(pane.candidateRailHeight(), 280);
    handle.dragEnded();
    handle.dragChanged(20); // a new drag starts from the height the last one left
    handle.dragEnded();
    // The second drag starts from 280, and a translation of 20 gives 260.
    EXPECT_EQ(pane.candidateRailHeight(), 260);

    // The height stays while the section comes and goes with new results.
    h.corvallum().setResult(test::result({candidate(u"<p>")}));
    h.corvallum().setResult(std::nullopt);
    h.corvallum().setResult(test::result({candidate(u"<p>")}));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane.candidateRail().get_height() > 0; }));
    // The rail comes back at the height it was dragged to.
    EXPECT_EQ(pane.candidateRail().get_height(), 260);
    // A pane made anew starts at 220 again.
    PreviewPaneHarness fresh;
    // The height belongs to the pane, so a new pane does not carry over 260.
    EXPECT_EQ(fresh.pane->candidateRailHeight(), 220);
}

// Dragging the handle up makes the list taller: rows come for the new room at once, not only
// once the list is scrolled. Row heights follow the font, so where the rows end against the
// view's bottom differs from one machine to another: the same drag at several font sizes.
TEST(CandidateRailResizeHandle, ATallerRailFillsItsNewRoomWithRows) {
    auto settings = Gtk::Settings::get_default();
    // The font goes back for the tests after this one, however this one ends.
    std::shared_ptr<void> restoreFont(nullptr, [settings, before = settings->property_gtk_font_name().get_value()](void*) {
        settings->property_gtk_font_name().set_value(before);
    });
    // Row height follows the font, so several sizes move where the last row ends against the
    // view's bottom.
    for (const char* font : {"DejaVu Sans 9", "DejaVu Sans 11", "DejaVu Sans 12", "DejaVu Sans 14"}) {
        SCOPED_TRACE(font);
        settings->property_gtk_font_name().set_value(font);
        PreviewPaneHarness h;
        auto& pane = *h.pane;
        auto& rail = pane.candidateRail();
        std::vector<CorvallumCandidate> candidates;
        for (int i = 0; i < 15; ++i) candidates.push_back(candidate(u"<li id=\"item-" + u16(std::to_string(i)) + u"\">"));
        h.inputs.corvallumEnabled = true;
        h.corvallum().setResult(test::result(candidates));
        h.apply();
        auto adjustment = rail.scroller().get_vadjustment();
        // Where the rows in view end: a row's box is its allocation (its content height leaves
        // out its padding and border).
        auto rowsBottom = [&] {
            auto rows = rail.boundRows();
            if (rows.empty()) return 0;
            const auto box = rows.back().second->get_allocation();
            return box.get_y() + box.get_height();
        };
        // The rows in view reach the bottom of the view (or the list ends above it).
        auto filled = [&] {
            auto rows = rail.boundRows();
            if (rows.empty() || adjustment->get_page_size() <= 0) return false;
            return rows.back().first + 1 == rail.candidateCount() ||
                   rowsBottom() >= adjustment->get_value() + adjustment->get_page_size();
        };
        // The starting rail of 220 must already be filled, so the later count of rows has a fair
        // baseline.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return rail.get_height() == 220 && filled(); }));
        const auto shortRows = rail.boundRows().size();

        // As a pointer drags it: a few pixels at a time, each step drawn before the next.
        for (int step = 1; step <= 20; ++step) {
            // The translation is cumulative: step 20 reaches −200, so the rail grows from 220 to
            // 420, its upper bound.
            pane.resizeHandle().dragChanged(-10.0 * step);
            // Each step is laid out and drawn before the next one, as under a real pointer.
            ASSERT_TRUE(test::runMainLoopUntil([&] { return rail.get_height() == 220 + 10 * step; }));
        }
        pane.resizeHandle().dragEnded();
        EXPECT_TRUE(test::runMainLoopUntil(filled)) << rail.boundRows().size() << " rows down to " << rowsBottom()
                                                    << " px for a page of " << adjustment->get_page_size();
        // The taller rail must have bound more rows than the short one had.
        EXPECT_GT(rail.boundRows().size(), shortRows);
        // The new rows come from the added room, not from scrolling.
        EXPECT_EQ(adjustment->get_value(), 0) << "nothing scrolled";
    }
}

// ---- Pop-out window -----------------------------------------------------------------------

TEST(PreviewPane, PopsOutOneWindowThatFollowsTheStore) {
    PreviewPaneHarness h;
    auto& corvallum = h.store.corvallumStore();
    auto first = test::result({candidate(u"<h1>"), candidate(u"<p>")});
    // The result goes into the store the window reads from.
    corvallum.setResult(first);
    ASSERT_NE(h.pane->candidateRail().popOutButton(), nullptr);
    click(*h.pane->candidateRail().popOutButton());
    auto* window = h.pane->candidateWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->get_title()), "Corvallum Candidates");
    int width = 0, height = 0;
    window->get_default_size(width, height);
    // The window opens at 680 × 520, and its view asks for at least 440 × 260.
    EXPECT_EQ(std::pair(width, height), std::pair(680, 520));
    auto* view = h.pane->candidateWindowView();
    int minimumWidth = 0, minimumHeight = 0;
    view->get_size_request(minimumWidth, minimumHeight);
    EXPECT_EQ(std::pair(minimumWidth, minimumHeight), std::pair(440, 260));
    EXPECT_TRUE(window->get_visible());
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_EQ(text(view->rail().countLabel()), "2 results");
    // The window's own rail has no pop-out button, so it cannot open a copy of itself.
    EXPECT_EQ(view->rail().popOutButton(), nullptr);

    // It follows the store: a scroll reset empties it, the next fence fills it.
    corvallum.setResult(std::nullopt);
    EXPECT_TRUE(view->showsEmptyState());
    corvallum.setResult(test::result({candidate(u"<li>")}));
    EXPECT_EQ(text(view->rail().countLabel()), "1 result");
    EXPECT_FALSE(view->showsEmptyState());

    // Its buttons go to the pane's callbacks.
    std::vector<UUID> hiddenIDs;
    // The callback also updates the store, so the window's row can show the hidden mark it gets
    // back.
    h.inputs.onToggleCandidateHidden = [&](const CorvallumCandidate& c) {
        hiddenIDs.push_back(c.id);
        h.store.corvallumStore().toggleCandidateHidden(c);
    };
    // `apply` passes the new callback to the pane, and the window's buttons go through it.
    h.apply();
    CorvallumCandidateRow* row = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto rows = view->rail().boundRows();
        row = rows.empty() ? nullptr : rows.front().second;
        return row != nullptr;
    }));
    click(row->hideButton());
    // The first row shows the first candidate of the store's current result.
    EXPECT_EQ(hiddenIDs, std::vector<UUID>{corvallum.result()->candidates[0].id});
    // The mark comes from the store's updated directive, not from the click itself.
    EXPECT_TRUE(row->hiddenChip().get_visible());

    // Closing hides it; popping out again shows the same window with the current candidates.
    window->close();
    EXPECT_FALSE(window->get_visible());
    h.pane->openCandidateWindow();
    EXPECT_EQ(h.pane->candidateWindow(), window);
    EXPECT_TRUE(window->get_visible());
    // The reopened window shows the store's current one-candidate result.
    EXPECT_EQ(text(view->rail().countLabel()), "1 result");
}

} // namespace
