/*
 * Checks the page inspection script and its decoder. script() returns JavaScript that runs in a
 * page and answers with a JSON string. decode reads that string, given as text or as a
 * ScriptResult, into a PageInspectionSnapshot. On failure it returns a DecodeError whose detail
 * points at the failing key.
 */
#include "TarnwickCore/Inspection/PageInspectionJS.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// A complete answer that lists a level 2 heading before a level 1, so order must be kept. It has
// null optional values, empty strings, and isMissingAlt taken as sent even where alt is a space.
// Its totals are 1 local link, 1 external link, 2 missing alts, 6 rules (6 plus 0) and 1
// inaccessible sheet.
const char* const fullAnswer = R"({"title":"Harbour","language":"en",
 "headings":[{"level":2,"text":"Second","elementID":null},{"level":1,"text":"First","elementID":"top"}],
 "links":[{"href":"about.html","text":"About","isLocal":true},{"href":"https://example.com/","text":"","isLocal":false}],
 "images":[{"src":"a.png","alt":null,"isMissingAlt":true},{"src":"","alt":" ","isMissingAlt":true}],
 "stylesheets":[{"href":null,"ruleCount":6,"inaccessibleReason":null},
                {"href":"https://cdn.example/x.css","ruleCount":0,"inaccessibleReason":"SecurityError"}]})";

// Replaces only the first match; the EXPECT_NE flags a pattern missing from the text, so no case
// silently tests an unedited answer.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

// One immediately called function whose result passes through JSON.stringify, so evaluating it
// yields a single string.
TEST(PageInspectionJS, TheScriptIsOneCalledFunctionThatAnswersJSON) {
    const auto& script = PageInspectionJS::script();
    EXPECT_TRUE(script.starts_with("(function() {"));
    EXPECT_TRUE(script.ends_with("})();"));
    EXPECT_NE(script.find("JSON.stringify"), std::string::npos);
}

TEST(PageInspectionJS, DecodesEveryFieldInOrderWithItsCounts) {
    auto snapshot = PageInspectionJS::decode(std::string_view(fullAnswer));
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->title, u"Harbour");
    EXPECT_EQ(snapshot->language, u"en");
    ASSERT_EQ(snapshot->headings.size(), 2u);
    EXPECT_EQ(snapshot->headings[0], (PageInspectionHeading{2, u"Second", std::nullopt}));
    EXPECT_EQ(snapshot->headings[1], (PageInspectionHeading{1, u"First", u"top"}));
    EXPECT_EQ(snapshot->links[1], (PageInspectionLink{u"https://example.com/", u"", false}));
    EXPECT_EQ(snapshot->images[0], (PageInspectionImage{u"a.png", std::nullopt, true}));
    EXPECT_EQ(snapshot->images[1], (PageInspectionImage{u"", u" ", true}));
    EXPECT_EQ(snapshot->stylesheets[1], (PageInspectionStylesheet{u"https://cdn.example/x.css", 0, u"SecurityError"}));
    EXPECT_EQ(snapshot->localLinkCount(), 1);
    EXPECT_EQ(snapshot->externalLinkCount(), 1);
    EXPECT_EQ(snapshot->missingAltImageCount(), 2);
    EXPECT_EQ(snapshot->cssRuleCount(), 6);
    EXPECT_EQ(snapshot->inaccessibleStylesheetCount(), 1);
    // Decoding the same text wrapped as a ScriptValue must give an equal result, so the two
    // overloads agree.
    EXPECT_EQ(PageInspectionJS::decode(ScriptValue::fromText(fullAnswer)), snapshot);
}

// Absent language, elementID, href and inaccessibleReason read as nullopt. Key order does not
// matter, and unknown keys are skipped whatever their value, nested arrays and fractions included.
TEST(PageInspectionJS, OptionalKeysMayBeMissingAndUnknownKeysAreIgnored) {
    auto snapshot = PageInspectionJS::decode(std::string_view(
        R"({"extra":[1,{"a":null}],"title":"","headings":[{"text":"T","level":3,"more":true}],
            "links":[],"images":[{"src":"x.png","isMissingAlt":false,"alt":"X","n":1.5}],
            "stylesheets":[{"ruleCount":2}]})"));
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->language, std::nullopt);
    EXPECT_EQ(snapshot->headings[0].elementID, std::nullopt);
    EXPECT_EQ(snapshot->stylesheets[0], (PageInspectionStylesheet{std::nullopt, 2, std::nullopt}));
}

// Whatever does not decode into a whole snapshot fails as a whole, with a reason naming the
// key and where it sits.
TEST(PageInspectionJS, AnythingButAWholeSnapshotFails) {
    using Kind = PageInspectionJS::DecodeError::Kind;
    struct Case {
        std::string json;
        std::string reasonMentions;
    };
    // Every case is invalidJSON: a missing or mistyped required key, a null bool, a fractional
    // level, text after the value, a top level that is not an object, a bad literal even inside an
    // ignored key, and empty input. Paths such as links[0].isLocal count items from zero.
    const Case cases[] = {
        {"{}", "\"title\""},
        {replaced(fullAnswer, R"("isLocal":true)", R"("isLocal":null)"), "links[0].isLocal"},
        {replaced(fullAnswer, R"("level":2)", R"("level":2.5)"), "headings[0].level"},
        {replaced(fullAnswer, R"("level":2,)", ""), "\"level\""},
        {replaced(fullAnswer, R"("ruleCount":6,)", ""), "\"ruleCount\""},
        {replaced(fullAnswer, R"("title":"Harbour")", R"("title":7)"), "title"},
        {std::string(fullAnswer) + "]", "after the value"},
        {"[]", "object"},
        {"not json", "object"},
        {"{\"title\":\"a\",\"extra\":tru}", "extra: invalid literal"},
        {"", "ended"},
    };
    for (const auto& c : cases) {
        auto snapshot = PageInspectionJS::decode(std::string_view(c.json));
        ASSERT_FALSE(snapshot) << c.json;
        EXPECT_EQ(snapshot.error().kind, Kind::invalidJSON);
        EXPECT_NE(snapshot.error().detail.find(c.reasonMentions), std::string::npos) << snapshot.error().detail;
    }
    // A byte that is not valid UTF-8 gives invalidJSON with exactly the detail "not utf8".
    auto notUTF8 = PageInspectionJS::decode(std::string_view(replaced(fullAnswer, "Harbour", "Harb\xFF")));
    EXPECT_EQ(notUTF8.error(), PageInspectionJS::DecodeError::invalidJSON("not utf8"));
}

TEST(PageInspectionJS, OnlyATextResultIsDecoded) {
    // Only a string result decodes; no result, a number and a default ScriptValue all give
    // notAString. description prints the kind, and for invalidJSON the detail follows in
    // parentheses.
    const ScriptResult results[] = {std::nullopt, ScriptValue::fromNumber(3), ScriptValue{}};
    for (const auto& result : results)
        EXPECT_EQ(PageInspectionJS::decode(result).error(), PageInspectionJS::DecodeError::notAString());
    EXPECT_EQ(PageInspectionJS::DecodeError::notAString().description(), "notAString");
    EXPECT_EQ(PageInspectionJS::DecodeError::invalidJSON("not utf8").description(), "invalidJSON(not utf8)");
}

// A heading or link text the script cut inside a surrogate pair arrives with a lone escaped
// half; it reads as U+FFFD instead of failing the whole snapshot. Whole pairs stay.
TEST(PageInspectionJS, ALoneSurrogateHalfReadsAsAReplacementCharacter) {
    // Traced: the whole pair becomes one code point. The lone low half after the space, the lone
    // high half before y and the title's trailing high half each become U+FFFD.
    auto snapshot = PageInspectionJS::decode(std::string_view(
        R"({"title":"a\ud83d","headings":[{"level":1,"text":"\ud83d\ude00 \ude00x\ud83dy"}],"links":[],"images":[],"stylesheets":[]})"));
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->title, u"a\uFFFD");
    EXPECT_EQ(snapshot->headings[0].text, u"\U0001F600 \uFFFDx\uFFFDy");
}
