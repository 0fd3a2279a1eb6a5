/*
 * Tests for CorvallumPreviewEffectScript, which turns a preview directive into a JSON payload and
 * into a self-invoking script that embeds that payload. In the payload, hidden candidates come
 * first in directive order, followed by the highlighted one. The tests cover an empty directive,
 * how records are serialized, and the fallback to an empty candidate list when a rect cannot be
 * written as JSON.
 */
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"
#include "Tests/Core/Corvallum/CorvallumTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using namespace tarnwick;

namespace {
// Every script starts with this prefix, and the payload follows it directly. That lets the tests
// cut the payload out at head.size().
const std::string head = "(() => {\n  const payload = ";
} // namespace

TEST(CorvallumPreviewEffectScript, AnEmptyDirectiveOnlyClearsEarlierEffects) {
    EXPECT_EQ(CorvallumPreviewEffectScript::payload(CorvallumPreviewDirective::empty()), R"({"candidates":[]})");
    auto script = CorvallumPreviewEffectScript::script(CorvallumPreviewDirective::empty());
    EXPECT_TRUE(script.starts_with(head + R"({"candidates":[]};)" + "\n"));
    EXPECT_TRUE(script.ends_with("})();"));
    // Even without candidates, the script still carries these names, which it uses to find and
    // undo effects applied earlier.
    for (const char* name : {"data-tarnwick-corvallum-preview-effect", "tarnwick-corvallum-pseudo-preview-effects",
                             "__tarnwickCorvallumOriginalStyle"})
        EXPECT_NE(script.find(name), std::string::npos) << name;
}

TEST(CorvallumPreviewEffectScript, HiddenCandidatesComeFirstInOrderThenTheHighlightedOne) {
    auto hero = visibleRecord(u"div", {1, 2, 300, 40.5});
    hero.elementID = u"hero";
    hero.classList = {u"card", u"featured"};
    hero.textSnippet = u"Welcome \"home\"";
    auto before = visibleRecord(u"span");
    before.pseudoElement = u"::before";
    auto a = candidateFor(hero, 1), b = candidateFor(before, 1);
    // Candidate a is listed as hidden and also as highlighted, so the payload holds 2 hidden
    // entries plus 1 highlighted entry, 3 in all, and a's id appears twice.
    CorvallumPreviewDirective directive{{a, b}, a};

    auto payload = nlohmann::json::parse(CorvallumPreviewEffectScript::payload(directive));
    // The top-level object has exactly one key, "candidates".
    ASSERT_EQ(payload.size(), 1u);
    const auto& candidates = payload.at("candidates");
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].at("mode"), "hidden");
    EXPECT_EQ(candidates[1].at("mode"), "hidden");
    EXPECT_EQ(candidates[2].at("mode"), "highlighted");
    EXPECT_EQ(candidates[0].at("id"), a.id.uuidString());
    EXPECT_EQ(candidates[2].at("id"), a.id.uuidString());
    EXPECT_EQ(candidates[0].at("record"), nlohmann::json::parse(R"({"tagName":"div",
        "rect":{"x":1.0,"y":2.0,"width":300.0,"height":40.5},"textSnippet":"Welcome \"home\"",
        "elementID":"hero","classList":["card","featured"]})"));
    // Absent optional fields are left out, not written as null.
    EXPECT_EQ(candidates[1].at("record"), nlohmann::json::parse(R"({"tagName":"span",
        "rect":{"x":0.0,"y":0.0,"width":10.0,"height":10.0},"classList":[],"pseudoElement":"::before"})"));

    // The payload appears verbatim right after the prefix, with nothing escaped or reformatted.
    auto script = CorvallumPreviewEffectScript::script(directive);
    EXPECT_EQ(script.substr(head.size(), CorvallumPreviewEffectScript::payload(directive).size()),
              CorvallumPreviewEffectScript::payload(directive));
}

// A rect that cannot be written as JSON turns the whole payload into the one without
// candidates: the page is cleaned of effects and nothing is applied.
TEST(CorvallumPreviewEffectScript, APayloadThatCannotBeWrittenFallsBackToNoCandidates) {
    // JSON has no form for infinity or NaN. One bad rect in either a hidden or the highlighted
    // candidate empties the whole payload, not just that entry.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        auto good = candidateFor(visibleRecord(u"p"), 1);
        auto broken = candidateFor(visibleRecord(u"p", {0, bad, 10, 10}), 1);
        EXPECT_EQ(CorvallumPreviewEffectScript::payload({{good, broken}, std::nullopt}), R"({"candidates":[]})");
        EXPECT_EQ(CorvallumPreviewEffectScript::payload({{good}, broken}), R"({"candidates":[]})");
    }
    // Text the page could never hold (a lone surrogate) is written as U+FFFD, still valid JSON.
    auto odd = visibleRecord(u"p");
    // 0xD800 without a following low surrogate is unpaired, so it becomes the UTF-8 bytes of
    // U+FFFD after "a".
    odd.textSnippet = std::u16string(u"a") + char16_t(0xD800);
    auto payload = nlohmann::json::parse(CorvallumPreviewEffectScript::payload({{candidateFor(odd, 1)}, std::nullopt}));
    EXPECT_EQ(payload["candidates"][0]["record"]["textSnippet"], "a\xEF\xBF\xBD");
}
