/*
 * Puts the preview pane through a fixed run of states, first in the light theme and then in the
 * dark one, and saves a picture of the window for each, for people to look at. Each state sets the
 * harness's inputs and stores, applies them, and calls `shoot`. `shoot` waits for two paints and
 * writes a file named after the state and theme. The states build on one another, so their order
 * matters: loading is cleared before the snapshot is set, and the pop-out is shot last. The theme
 * preference found at the start is put back at the end.
 */
#include "TarnwickApp/Views/Corvallum/CorvallumCandidateWindowView.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

using namespace tarnwick;
using namespace std::chrono_literals;
using test::candidate;

namespace {

// Long heading and link paths, links without text, an external link, an image without alt text and
// a stylesheet without a source give the panel awkward values to draw.
PageInspectionSnapshot sampleSnapshot() {
    PageInspectionSnapshot s;
    s.title = u"Harbour Notes";
    s.headings = {{1, u"Harbour Notes", std::nullopt}, {2, u"Tides this week", std::nullopt},
                  {2, u"Moorings and fees for visiting boats", std::nullopt}, {3, u"Contact", std::nullopt}};
    s.links = {{u"about.html", u"About", true}, {u"notes/tides/2026/december/spring-tides-and-neaps.html", u"", true},
               {u"https://example.org/", u"", false}, {u"contact.html", u"", true}};
    s.images = {{u"assets/harbour-at-dawn-wide-angle-photo.jpg", std::nullopt, true}, {u"logo.svg", u"Logo", false}};
    s.stylesheets = {{u"site.css", 48, std::nullopt}, {std::nullopt, 3, std::nullopt}};
    return s;
}

// One candidate for each confidence level. The rendered-only one has no source range and is given
// a long reason, and the pseudo-element one carries its "::before" layer.
std::vector<CorvallumCandidate> sampleCandidates() {
    auto heading = candidate(u"<h1 class=\"masthead\">Harbour Notes</h1>");
    auto attribute = candidate(u"class=\"masthead\"", CorvallumConfidence::editableAttribute,
                               CorvallumCandidateKind::classAttribute);
    auto section = candidate(u"<section id=\"tides\">", CorvallumConfidence::container, CorvallumCandidateKind::section);
    auto link = candidate(u"<a href=\"about.html\">", CorvallumConfidence::editableSource, CorvallumCandidateKind::link);
    auto rendered = candidate(u"Tides this week", CorvallumConfidence::renderedOnly, CorvallumCandidateKind::text, std::nullopt);
    auto pseudo = candidate(u"h1::before", CorvallumConfidence::generatedOrExternal, CorvallumCandidateKind::unknown,
                            std::nullopt, u"::before");
    rendered.reason = u"The text is on the page but appears nowhere in the source as written; it may come from a "
                      u"script, an entity or white space the browser folded. Edit the surrounding element instead.";
    return {heading, attribute, section, link, rendered, pseudo};
}

// An unset variable falls back to the working directory, so a plain run still writes its pictures
// somewhere.
std::filesystem::path screenshotFolder() {
    if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) return folder;
    return std::filesystem::current_path();
}

// The picture is for people; that the window paints what changed is the test's.
void shoot(Gtk::Window& window, const std::string& name) {
    // A failed wait is only reported, with the state's name; the picture is saved anyway.
    EXPECT_TRUE(test::waitForPaint(window) && test::waitForPaint(window)) << name;
    test::saveScreenshot(window, screenshotFolder() / ("preview-pane-" + name + ".png"));
}

// Every state of the pane, light and dark, for looking at.
TEST(PreviewPaneScreenshots, EveryStateInLightAndDark) {
    auto settings = Gtk::Settings::get_default();
    // Read before the loop so the run leaves the shared settings as it found them.
    const bool wasDark = settings->property_gtk_application_prefer_dark_theme().get_value();
    for (const bool dark : {false, true}) {
        settings->property_gtk_application_prefer_dark_theme() = dark;
        const std::string theme = dark ? "-dark" : "-light";
        // A fresh harness for each theme, so the pane is built under the theme being shot.
        test::PreviewPaneHarness h(760, 900);
        // Without an allocated width the first picture would show a pane not yet laid out.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->get_width() > 0; }));

        h.inputs.isPageEmpty = true;
        h.apply();
        shoot(*h.window, "empty-page" + theme);

        h.inputs.isPageEmpty = false;
        h.inspection().setIsLoading(true);
        h.apply();
        shoot(*h.window, "inspection-loading" + theme);

        h.inspection().setIsLoading(false);
        h.inspection().setSnapshot(sampleSnapshot());
        h.inputs.corvallumEnabled = true;
        auto candidates = sampleCandidates();
        // The directive is built from the section candidate in a list and the heading on its own,
        // so the rows show hidden and highlighted marks.
        h.corvallum().setPreviewDirective({{candidates[2]}, candidates[0]});
        h.corvallum().setResult(test::result(candidates));
        h.apply();
        shoot(*h.window, "snapshot-and-candidates" + theme);

        // The error is set while the snapshot is still there, so the picture shows which of the
        // two the panel prefers.
        h.inspection().setErrorMessage(u"Page snapshot failed: javascriptError(\"TypeError: document.styleSheets is null\")");
        h.corvallum().setResult(test::result({}));
        h.corvallum().setPreviewDirective({});
        h.apply();
        shoot(*h.window, "error-and-no-candidates" + theme);

        // The pop-out follows the store itself rather than the harness's inputs, so the result
        // goes straight into the store.
        h.store.corvallumStore().setResult(test::result(candidates));
        h.pane->openCandidateWindow();
        ASSERT_NE(h.pane->candidateWindow(), nullptr);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return h.pane->candidateWindow()->get_width() > 0; }));
        shoot(*h.pane->candidateWindow(), "pop-out" + theme);
        // Clearing the store's result leaves the open window showing its empty state.
        h.store.corvallumStore().setResult(std::nullopt);
        shoot(*h.pane->candidateWindow(), "pop-out-empty" + theme);
    }
    settings->property_gtk_application_prefer_dark_theme() = wasDark;
}

} // namespace
