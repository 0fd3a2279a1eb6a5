/*
 * Tests CorvallumJS in two parts: the script that runs the collector over a fence rectangle, and
 * decode, which turns the collector's JSON answer into CorvallumDOMRecord values or a DecodeError.
 * Most cases start from fullRecord, which sets every key, or from bareRecord, which sets only the
 * keys the failure test removes. Variants come from dropping one key with withoutKey or swapping
 * one piece of text with replaced.
 */
#include "TarnwickCore/Corvallum/CorvallumJS.h"
#include "Tests/Core/Corvallum/CorvallumTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

namespace {

// The upper-case tag names and signatures sit beside mixed-case ids, classes and attributes, so
// the decode test can tell which fields are lower-cased and which keep their case.
const char* const fullRecord = R"({"tagName":"SPAN","rect":{"x":1,"y":2.5,"width":30,"height":4},
 "textSnippet":"Deal","elementID":"d","classList":["Badge","hot"],"role":"note",
 "attributes":{"class":"Badge hot","data-label":"New"},"ancestorTags":["DIV","body","html"],
 "ancestorSignatures":["DIV#Main.Card","body","html"],"displayContentsAncestors":["DIV#Main.Card"],
 "siblingIndex":2,"isVisible":true,"inShadowDOM":true,"transformed":true,"pseudoElement":"::before",
 "renderedTextSnippet":"New","contentSourceAttribute":"data-label","effectiveOpacity":0.5,
 "textColorAlpha":1,"fontSize":16,"hasPaintedSurface":true,"isPointerHitTarget":true,
 "shadowHostTagName":"X-CARD","shadowHostID":"host","shadowHostClassList":["Card"],
 "shadowHostAttributes":{"id":"host"},"contentText":"Deal now","previousSiblingText":"",
 "nextSiblingText":"Later","madeBy":"parser","parsedOrdinal":3,"parsedCount":7,"movedByScript":true,
 "textChangedByScript":true,"contentChangedByScript":true,"attributesChangedByScript":["class"]})";

const char* const bareRecord =
    R"({"tagName":"p","rect":{"x":0,"y":0,"width":1,"height":1},"classList":[],"attributes":{},"ancestorTags":[],"isVisible":false})";

// Removes one key and its value from a flat JSON record and keeps the record well-formed. The scan
// starts at the key's opening quote and counts brackets and braces. It stops after the first comma
// at depth zero, which it also erases, or at the record's closing brace, which it keeps.
std::string withoutKey(std::string record, const std::string& key) {
    auto at = record.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    // Every value here ends before the next top-level comma or the closing brace.
    int depth = 0;
    size_t end = at;
    for (; end < record.size(); ++end) {
        char c = record[end];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) {
            ++end;
            break;
        }
    }
    record.erase(at, end - at);
    // When the removed key was the last one, the comma before it is left hanging. Removing
    // attributesChangedByScript from fullRecord leaves ...true,} and this step drops that comma,
    // giving ...true}.
    auto last = record.find_last_not_of(" \n}");
    if (record[last] == ',') record.erase(last, 1);
    return record;
}

// Only the first occurrence of from is swapped. The expectation reports a pattern that no longer
// appears in the text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

TEST(CorvallumJS, TheCallPassesTheFenceWithSixDecimals) {
    const auto& source = CorvallumJS::walkerSource();
    // The collector is a function expression that takes the four fence values and returns
    // JSON.stringify of its output. script appends the call with the fence to it.
    EXPECT_TRUE(source.starts_with("(function(fenceX, fenceY, fenceW, fenceH) {"));
    EXPECT_TRUE(source.ends_with("\n  return JSON.stringify(out);\n})"));
    for (char c : source) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "the collector is plain ASCII";
    struct Case {
        CorvallumRect fence;
        std::string call;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Finite values are printed with six decimals, so 0.0000004 becomes 0.000000 and 1e6 becomes
    // 1000000.000000. NaN and both infinities are written as a bare 0 in any position.
    const Case cases[] = {
        {{10, 20.5, 300, 40}, "(10.000000, 20.500000, 300.000000, 40.000000);"},
        {{-1.25, 1e6, infinity, 0.0000004}, "(-1.250000, 1000000.000000, 0, 0.000000);"},
        {{std::nan(""), -infinity, 1, 2}, "(0, 0, 1.000000, 2.000000);"},
    };
    for (const auto& c : cases) EXPECT_EQ(CorvallumJS::script(c.fence), source + c.call);
}

TEST(CorvallumJS, DecodesEveryKeyAndLowerCasesTheTagFields) {
    // fullRecord and then bareRecord go in one array, and they must come back as two records in
    // that order.
    auto records = CorvallumJS::decode(std::string_view("[" + std::string(fullRecord) + "," + bareRecord + "]"));
    ASSERT_TRUE(records) << records.error().description();
    ASSERT_EQ(records->size(), 2u);
    CorvallumDOMRecordFields f;
    // Tag names, ancestor tags, ancestor signatures, display-contents ancestors and the shadow
    // host tag name come back lower-cased, including the id and class parts inside a signature.
    // elementID, classList, attributes and the shadow host's id and classes keep their case.
    f.tagName = u"span";
    f.rect = {1, 2.5, 30, 4};
    f.textSnippet = u"Deal";
    f.elementID = u"d";
    f.classList = {u"Badge", u"hot"};
    f.role = u"note";
    f.attributes = {{u"class", u"Badge hot"}, {u"data-label", u"New"}};
    f.ancestorTags = {u"div", u"body", u"html"};
    f.ancestorSignatures = {u"div#main.card", u"body", u"html"};
    f.displayContentsAncestors = {u"div#main.card"};
    f.siblingIndex = 2;
    f.isVisible = f.inShadowDOM = f.transformed = true;
    f.pseudoElement = u"::before";
    f.renderedTextSnippet = u"New";
    f.contentSourceAttribute = u"data-label";
    f.effectiveOpacity = 0.5;
    f.textColorAlpha = 1;
    f.fontSize = 16;
    f.hasPaintedSurface = f.isPointerHitTarget = true;
    f.shadowHostTagName = u"x-card";
    f.shadowHostID = u"host";
    f.shadowHostClassList = {u"Card"};
    f.shadowHostAttributes = {{u"id", u"host"}};
    f.contentText = u"Deal now";
    f.previousSiblingText = u"";
    f.nextSiblingText = u"Later";
    f.madeBy = CorvallumElementMaker::parser;
    f.parsedOrdinal = 3;
    f.parsedCount = 7;
    f.movedByScript = f.textChangedByScript = f.contentChangedByScript = true;
    f.attributesChangedByScript = {u"class"};
    EXPECT_EQ((*records)[0], CorvallumDOMRecord(f));

    // Each key that bareRecord leaves out takes the default of a fresh CorvallumDOMRecordFields.
    CorvallumDOMRecordFields bare;
    bare.tagName = u"p";
    bare.rect = {0, 0, 1, 1};
    EXPECT_EQ((*records)[1], CorvallumDOMRecord(bare));
}

// Optional keys that are null decode like missing ones: absent, false, empty.
TEST(CorvallumJS, NullOptionalKeysTakeTheirDefaults) {
    std::string record = fullRecord;
    for (const char* key : {"textSnippet", "elementID", "role", "ancestorSignatures", "displayContentsAncestors",
                            "siblingIndex", "inShadowDOM", "transformed", "pseudoElement", "renderedTextSnippet",
                            "contentSourceAttribute", "effectiveOpacity", "textColorAlpha", "fontSize",
                            "hasPaintedSurface", "isPointerHitTarget", "shadowHostTagName", "shadowHostID",
                            "shadowHostClassList", "shadowHostAttributes", "contentText", "previousSiblingText",
                            "nextSiblingText", "madeBy", "parsedOrdinal", "parsedCount", "movedByScript",
                            "textChangedByScript", "contentChangedByScript", "attributesChangedByScript"}) {
        auto at = record.find(std::string("\"") + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        // The 3 covers the key's two quotes and its colon, so valueStart is where the value
        // begins. It is used only to label a failing expectation.
        auto valueStart = at + std::string(key).size() + 3;
        auto without = withoutKey(record, key);
        // Drops the closing brace of the record without the key, then appends the key with null as
        // its last member.
        auto nulled = without.substr(0, without.size() - 1) + ",\"" + key + "\":null}";
        auto fromMissing = CorvallumJS::decode(std::string_view("[" + without + "]"));
        auto fromNull = CorvallumJS::decode(std::string_view("[" + nulled + "]"));
        ASSERT_TRUE(fromMissing) << key << ": " << fromMissing.error().description();
        ASSERT_TRUE(fromNull) << key << ": " << fromNull.error().description();
        EXPECT_EQ(*fromMissing, *fromNull) << key;
        // The result must also differ from the full record, which shows that each listed key
        // really reaches the decoded value.
        EXPECT_NE(*fromMissing, *CorvallumJS::decode(std::string_view("[" + record + "]"))) << key << " at " << valueStart;
    }
}

TEST(CorvallumJS, ARecordLackingARequiredKeyOrOfTheWrongTypeFailsTheWholeAnswer) {
    using Error = CorvallumJS::DecodeError;
    std::vector<std::pair<std::string, std::string>> cases;
    // Each required key is removed in turn, and the expected mention is that key in quotes.
    for (const char* key : {"tagName", "rect", "classList", "attributes", "ancestorTags", "isVisible"})
        cases.emplace_back(withoutKey(fullRecord, key), std::string("\"") + key + "\"");
    // Beyond missing keys, the cases are a null required value, a fractional index, a rect whose
    // height key is renamed, a number as an attribute value, a null class, a string where a
    // boolean belongs and a negative parsed ordinal. Each case expects the offending field to be
    // named.
    cases.emplace_back(replaced(fullRecord, R"("isVisible":true)", R"("isVisible":null)"), "isVisible");
    cases.emplace_back(replaced(fullRecord, R"("siblingIndex":2)", R"("siblingIndex":1.5)"), "siblingIndex");
    cases.emplace_back(replaced(fullRecord, R"("height":4)", R"("h":4)"), "rect");
    cases.emplace_back(replaced(fullRecord, R"("data-label":"New")", R"("data-label":3)"), "attributes");
    cases.emplace_back(replaced(fullRecord, R"(["Badge","hot"])", R"(["Badge",null])"), "classList");
    cases.emplace_back(replaced(fullRecord, R"("inShadowDOM":true)", R"("inShadowDOM":"yes")"), "inShadowDOM");
    cases.emplace_back(replaced(fullRecord, R"("parsedOrdinal":3)", R"("parsedOrdinal":-1)"), "parsedOrdinal");
    for (const auto& [record, mention] : cases) {
        // bareRecord goes first so the faulty record sits at index 1, which the error detail must
        // name along with the field.
        auto decoded = CorvallumJS::decode(std::string_view("[" + std::string(bareRecord) + "," + record + "]"));
        ASSERT_FALSE(decoded) << record;
        EXPECT_EQ(decoded.error().kind, Error::Kind::invalidJSON);
        EXPECT_NE(decoded.error().detail.find("record 1"), std::string::npos) << decoded.error().detail;
        EXPECT_NE(decoded.error().detail.find(mention), std::string::npos) << decoded.error().detail;
    }
    // A tag name that is not valid UTF-8 yields exactly the not utf8 error. An object in place of
    // the outer array fails as invalid JSON.
    EXPECT_EQ(CorvallumJS::decode(std::string_view("[{\"tagName\":\"\xC0\xAF\"}]")).error(), Error::invalidJSON("not utf8"));
    EXPECT_EQ(CorvallumJS::decode(std::string_view("{}")).error().kind, Error::Kind::invalidJSON);
}

// A maker this version does not know tells nothing, as if the key were missing.
TEST(CorvallumJS, AnUnknownMakerDecodesAsNoFacts) {
    auto known = CorvallumJS::decode(std::string_view("[" + withoutKey(fullRecord, "madeBy") + "]"));
    // This record differs from fullRecord only by an unrecognized madeBy value.
    auto unknown = CorvallumJS::decode(std::string_view("[" + replaced(fullRecord, R"("madeBy":"parser")", R"("madeBy":"worker")") + "]"));
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(*known, *unknown);
}

TEST(CorvallumJS, EmptyAnswersAndNonTextResults) {
    // Whitespace around an empty array still decodes, to no records.
    auto empty = CorvallumJS::decode(ScriptValue::fromText(" [ ] "));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A missing result, a number and a default ScriptValue all give notAString.
    const ScriptResult results[] = {std::nullopt, ScriptValue::fromNumber(3), ScriptValue{}};
    for (const auto& result : results) EXPECT_EQ(CorvallumJS::decode(result).error(), CorvallumJS::DecodeError::notAString());
}

// Snippets and attribute values the page cut inside a surrogate pair: the lone half reads as
// U+FFFD instead of costing the fence every record.
TEST(CorvallumJS, ALoneSurrogateHalfReadsAsAReplacementCharacter) {
    // The snippet ends in a lone high surrogate escape. The attribute value starts with a lone low
    // one and later holds a complete pair.
    std::string record = replaced(fullRecord, R"("textSnippet":"Deal")", R"("textSnippet":"Deal\ud83d")");
    record = replaced(record, R"("data-label":"New")", R"("data-label":"\ude00New\ud83d\ude00")");
    auto records = CorvallumJS::decode(std::string_view("[" + record + "]"));
    ASSERT_TRUE(records) << records.error().description();
    EXPECT_EQ((*records)[0].textSnippet, u"Deal\uFFFD");
    // Each lone half becomes one U+FFFD, while the complete pair in the same value still decodes
    // to the single code point U+1F600.
    EXPECT_EQ((*records)[0].attributes.at(u"data-label"), u"\uFFFDNew\U0001F600");
}
