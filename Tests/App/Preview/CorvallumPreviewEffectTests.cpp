/*
 * Tests for the preview effect script, which hides and outlines the elements behind Corvallum
 * candidates. The harness opens a page, gets DOM records from a fence, and puts a
 * CorvallumPreviewDirective of hidden candidates and one highlighted candidate into its inputs.
 * Each update then applies that directive to the page. The page is read back through evaluated
 * scripts that report each element's style attribute, its effect marker, whether a saved style is
 * kept on it, and the stylesheet of pseudo-element rules.
 */
#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// The div's style has a double space, so a restore can be told apart from a style that was only
// rewritten. The two notes share a class, and the span's ::after content gives a pseudo-element
// record.
const char* const effectPage = R"html(<!doctype html>
<html><head><style>
body { margin: 0; }
.tag::after { content: "Tag"; }
</style></head>
<body>
<div id="a" style="color: red;  margin: 1px">Alpha</div>
<p class="note">Beta</p>
<p class="note">Beta again</p>
<span class="tag">Gamma</span>
</body></html>
)html";

// Only the DOM record matters to the effects, so the kind, confidence and other fields are fixed
// filler.
CorvallumCandidate candidateOf(const CorvallumDOMRecord& record) {
    return CorvallumCandidate(UUID(), CorvallumCandidateKind::unknown, u"", CorvallumConfidence::container, record,
                              std::nullopt, 1, u"");
}

// The state the effects leave in the page: each element's style attribute and marker, the
// pseudo-element rules, and whether a saved style remains.
const char* const probe = R"js(
  const state = Array.from(document.querySelectorAll('body *')).map(el => [
    el.tagName.toLowerCase(), el.getAttribute('style'),
    el.getAttribute('data-tarnwick-corvallum-preview-effect'), '__tarnwickCorvallumOriginalStyle' in el]);
  const rules = document.getElementById('tarnwick-corvallum-pseudo-preview-effects');
  return [state, rules ? rules.textContent : null];)js";

} // namespace

// Hiding and outlining change the page; the next directive gives every element back exactly the
// style attribute it had, or none when it had none. One candidate the page cannot look up (a
// tag name that is no selector) leaves the other candidates in effect.
TEST(CorvallumPreviewEffect, HidesOutlinesAndRestoresTheExactEarlierStyle) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", effectPage}}, u"index.html");
    std::string untouched = harness.evaluate(probe);
    EXPECT_EQ(untouched, R"([[["div","color: red;  margin: 1px",null,false],["p",null,null,false],["p",null,null,false],)"
                         R"(["span",null,null,false]],null])");

    // Records come from the page as it is laid out, so the candidates below carry real tags,
    // classes and boxes.
    auto records = harness.fence({0, 0, 900, 700}).records;
    auto recordOf = [&](std::u16string tag, std::optional<std::u16string> pseudo = std::nullopt) {
        for (const auto& record : records)
            if (record.tagName == tag && record.pseudoElement == pseudo) return record;
        // A missing record fails the test but still returns a record, so the lines after it can
        // run.
        ADD_FAILURE() << u8(tag);
        return records.front();
    };
    CorvallumDOMRecordFields broken = recordOf(u"p");
    // A tag starting with a digit is not a valid selector, so looking this candidate up fails in
    // the page. The expected state shows that the other candidates are still applied.
    broken.tagName = u"1bad";
    auto divA = candidateOf(recordOf(u"div")), note = candidateOf(recordOf(u"p")),
         after = candidateOf(recordOf(u"span", u"::after")), bad = candidateOf(CorvallumDOMRecord(broken));

    // The first list is hidden and the second field is highlighted: the first note is both hidden
    // and outlined, and the second note, whose record was not taken, stays untouched.
    harness.inputs.corvallumPreviewDirective = {{bad, divA, note}, note};
    harness.update();
    // The second update adds the span's ::after. It is hidden by a rule in the effects stylesheet,
    // not by a style attribute, so the span itself keeps no marker.
    harness.inputs.corvallumPreviewDirective.hiddenCandidates.push_back(after);
    harness.update();
    // The div's style comes back re-serialised with a single space, so only the saved original can
    // restore the double space later.
    EXPECT_EQ(harness.evaluate(probe),
              R"([[["div","color: red; margin: 1px; visibility: hidden; pointer-events: none;","hidden",true],)"
              R"(["p","visibility: hidden; pointer-events: none; outline: rgb(10, 132, 255) solid 3px; outline-offset: 3px; )"
              R"(box-shadow: rgba(10, 132, 255, 0.22) 0px 0px 0px 5px;","highlighted",true],["p",null,null,false],)"
              R"(["span",null,null,false]],"span.tag::after { content: none !important; visibility: hidden !important; )"
              R"(opacity: 0 !important; pointer-events: none !important; }\n"])");
    EXPECT_EQ(harness.evaluate("return getComputedStyle(document.querySelector('.tag'), '::after').content;"), R"("none")");

    // A reload starts a document without effects; the last directive is applied again.
    harness.show(u"index.html");
    // Two marked elements, the div and the highlighted note, show the directive applied again to
    // the reloaded document. The pseudo-element rule carries no marker.
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]').length;"), "2");

    harness.inputs.corvallumPreviewDirective = CorvallumPreviewDirective::empty();
    harness.update();
    // The empty directive removes the markers, the saved styles and the rules stylesheet, and
    // restores the div's style with its double space.
    EXPECT_EQ(harness.evaluate(probe), untouched);
}

// An equal directive on a later update runs nothing; only a different one does.
TEST(CorvallumPreviewEffect, AnEqualDirectiveRunsNothing) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", effectPage}}, u"index.html");
    // The fence is only 30 high, covering the top of the page, and the first record is used as the
    // candidate.
    auto records = harness.fence({0, 0, 900, 30}).records;
    ASSERT_FALSE(records.empty());
    auto divA = candidateOf(records.front());
    harness.inputs.corvallumPreviewDirective = {{}, divA};
    harness.update();
    // The page marks the element itself after the effect is in place.
    harness.evaluate("document.getElementById('a').setAttribute('data-tarnwick-corvallum-preview-effect', 'page'); return 1;");
    // The directive equals the previous one, so the effect script does not run and the page's own
    // value stays.
    harness.update();
    EXPECT_EQ(harness.evaluate("return document.getElementById('a').getAttribute('data-tarnwick-corvallum-preview-effect');"),
              R"("page")");
    // A different directive runs again and overwrites the page's value with the hidden marker.
    harness.inputs.corvallumPreviewDirective = {{divA}, std::nullopt};
    harness.update();
    EXPECT_EQ(harness.evaluate("return document.getElementById('a').getAttribute('data-tarnwick-corvallum-preview-effect');"),
              R"("hidden")");
}

// How the effect script finds a candidate's element again: by id when the id still names an
// element of the recorded tag, else by the best score among the elements of the tag (first in
// document order on a tie); pseudo-elements by a selector of id, or tag and classes.
TEST(CorvallumPreviewEffect, FindsEachCandidatesElementByIdTagScoreAndSelector) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", R"html(<!doctype html><html><head><style>
body { margin: 0; } div, section, p { height: 20px; margin: 0; }
.card::before, #hero::after { content: "*"; }
</style></head><body>
<div id="hero" class="card featured">Hero</div>
<section id="box">Box</section>
<p class="x" data-n="1">Same</p>
<p class="x" data-n="2">Second</p>
<div class="card featured" data-n="3">Other card</div>
<x-host id="host"></x-host>
<script>document.getElementById('host').attachShadow({ mode: 'open' }).innerHTML = '<em>Inside</em>';</script>
</body></html>)html"}},
                 u"index.html");
    // Builds a candidate from hand-set fields rather than a fence, so each case controls exactly
    // the id, classes, text and box that the lookup sees.
    auto fieldsFor = [](std::u16string tag, CorvallumRect rect, std::optional<std::u16string> id = std::nullopt,
                        std::vector<std::u16string> classes = {}, std::optional<std::u16string> text = std::nullopt,
                        std::optional<std::u16string> pseudo = std::nullopt) {
        CorvallumDOMRecordFields f;
        f.tagName = std::move(tag);
        f.rect = rect;
        f.elementID = std::move(id);
        f.classList = std::move(classes);
        f.textSnippet = std::move(text);
        f.pseudoElement = std::move(pseudo);
        f.isVisible = true;
        return candidateOf(CorvallumDOMRecord(f));
    };
    // A box far outside the page is near no element, so the other fields decide the match.
    const CorvallumRect far{5000, 5000, 1, 1};
    // Names each marked element by its id, its data-n or its tag. It also returns the selector of
    // the first pseudo-element rule, the part before its opening brace.
    const char* const marked = R"js(
      const rules = document.getElementById('tarnwick-corvallum-pseudo-preview-effects');
      return [Array.from(document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]'))
                .map(el => el.id || el.getAttribute('data-n') || el.tagName.toLowerCase()),
              rules ? rules.textContent.split(' {')[0] : null];)js";
    struct Case {
        const char* what;
        CorvallumCandidate candidate;
        const char* expected;
    };
    // Each element is 20 high with no margin: hero at y 0, box at 20, the two paragraphs at 40 and
    // 60, and the other card at 80. So {0, 40, 800, 20} lies on paragraph 1, and {0, 80, 800, 20}
    // lies on the other card even though the text Hero names the first card.
    const Case cases[] = {
        {"id of the recorded tag", fieldsFor(u"div", far, u"hero"), R"([["hero"],null])"},
        {"id naming another tag: the tag's scores decide", fieldsFor(u"p", {0, 40, 800, 20}, u"box"), R"([["1"],null])"},
        {"id no element has any more, far away: below zero", fieldsFor(u"p", far, u"gone"), R"([[],null])"},
        {"equal scores: first in document order", fieldsFor(u"p", far, std::nullopt, {u"x"}), R"([["1"],null])"},
        {"the text decides", fieldsFor(u"p", far, std::nullopt, {u"x"}, u"  second "), R"([["2"],null])"},
        {"the nearer box decides", fieldsFor(u"div", {0, 80, 800, 20}, std::nullopt, {u"card", u"featured"}, u"Hero"),
         R"([["3"],null])"},
        {"inside a shadow root: not found", fieldsFor(u"em", {0, 100, 40, 20}), R"([[],null])"},
        {"pseudo-element by id", fieldsFor(u"span", far, u"hero", {u"card"}, std::nullopt, u"::after"),
         R"([[],"#hero::after"])"},
        {"pseudo-element by tag and classes", fieldsFor(u"div", far, std::nullopt, {u"card", u"featured"}, std::nullopt, u"::before"),
         R"([[],"div.card.featured::before"])"},
    };
    // Each case puts in its own directive, and the expected output holds only that case's marks,
    // so every update clears the marks left by the one before.
    for (const auto& c : cases) {
        harness.inputs.corvallumPreviewDirective = {{c.candidate}, std::nullopt};
        harness.update();
        EXPECT_EQ(harness.evaluate(marked), c.expected) << c.what;
    }
}
