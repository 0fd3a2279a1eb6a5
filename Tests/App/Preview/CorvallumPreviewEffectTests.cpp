#include "Tests/App/Preview/PreviewScriptHarness.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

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

    auto records = harness.fence({0, 0, 900, 700}).records;
    auto recordOf = [&](std::u16string tag, std::optional<std::u16string> pseudo = std::nullopt) {
        for (const auto& record : records)
            if (record.tagName == tag && record.pseudoElement == pseudo) return record;
        ADD_FAILURE() << u8(tag);
        return records.front();
    };
    CorvallumDOMRecordFields broken = recordOf(u"p");
    broken.tagName = u"1bad";
    auto divA = candidateOf(recordOf(u"div")), note = candidateOf(recordOf(u"p")),
         after = candidateOf(recordOf(u"span", u"::after")), bad = candidateOf(CorvallumDOMRecord(broken));

    harness.inputs.corvallumPreviewDirective = {{bad, divA, note}, note};
    harness.update();
    harness.inputs.corvallumPreviewDirective.hiddenCandidates.push_back(after);
    harness.update();
    EXPECT_EQ(harness.evaluate(probe),
              R"([[["div","color: red; margin: 1px; visibility: hidden; pointer-events: none;","hidden",true],)"
              R"(["p","visibility: hidden; pointer-events: none; outline: rgb(10, 132, 255) solid 3px; outline-offset: 3px; )"
              R"(box-shadow: rgba(10, 132, 255, 0.22) 0px 0px 0px 5px;","highlighted",true],["p",null,null,false],)"
              R"(["span",null,null,false]],"span.tag::after { content: none !important; visibility: hidden !important; )"
              R"(opacity: 0 !important; pointer-events: none !important; }\n"])");
    EXPECT_EQ(harness.evaluate("return getComputedStyle(document.querySelector('.tag'), '::after').content;"), R"("none")");

    // A reload starts a document without effects; the last directive is applied again.
    harness.show(u"index.html");
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]').length;"), "2");

    harness.inputs.corvallumPreviewDirective = CorvallumPreviewDirective::empty();
    harness.update();
    EXPECT_EQ(harness.evaluate(probe), untouched);
}

// An equal directive on a later update runs nothing; only a different one does.
TEST(CorvallumPreviewEffect, AnEqualDirectiveRunsNothing) {
    PreviewScriptHarness harness;
    harness.open({{"index.html", effectPage}}, u"index.html");
    auto records = harness.fence({0, 0, 900, 30}).records;
    ASSERT_FALSE(records.empty());
    auto divA = candidateOf(records.front());
    harness.inputs.corvallumPreviewDirective = {{}, divA};
    harness.update();
    harness.evaluate("document.getElementById('a').setAttribute('data-tarnwick-corvallum-preview-effect', 'page'); return 1;");
    harness.update();
    EXPECT_EQ(harness.evaluate("return document.getElementById('a').getAttribute('data-tarnwick-corvallum-preview-effect');"),
              R"("page")");
    harness.inputs.corvallumPreviewDirective = {{divA}, std::nullopt};
    harness.update();
    EXPECT_EQ(harness.evaluate("return document.getElementById('a').getAttribute('data-tarnwick-corvallum-preview-effect');"),
              R"("hidden")");
}
