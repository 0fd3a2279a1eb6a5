/*
 * Checks that CorvallumSourceMapper gives the same result as ReferenceSourceMapper on seeded
 * random input. PageGenerator writes a page of mixed, often broken markup from one mt19937 engine.
 * It then takes records from that page's own tags, as HTMLTagIndexer reads them, and changes their
 * fields at random. The test maps each batch with both mappers and requires the same selection,
 * candidate count and candidates, ignoring only each candidate's id. It also counts three kinds of
 * contradicted-match reason across all seeds and requires each kind to occur at least once.
 */
#include "CorvallumTestSupport.h"
#include "ReferenceSourceMapper.h"

#include "TarnwickCore/Corvallum/CorvallumSourceMapper.h"
#include "TarnwickCore/Corvallum/HTMLTagIndexer.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <cstdint>
#include <random>

namespace tarnwick {
namespace {

// Random pages from few names, so that long lists of one tag, shared classes, repeated ids,
// same-named siblings and repeated texts are common, with broken markup mixed in.
class PageGenerator {
public:
    // One seed yields the same page and records only when page() is called before records(), since
    // both draw from this one engine in turn.
    explicit PageGenerator(unsigned seed) : rng_(seed) {}

    // Each step draws one of 14 cases. Cases 0 and 1 close the most recently opened tag, if there
    // is one. Cases 2 to 7 write a void tag, a stray end tag, text or a comment, a self-closed
    // div, or a custom element. Cases 8 to 13, six chances in 14, open a random tag with random
    // attributes and push it on the stack.
    std::u16string page(int elements) {
        std::u16string s = u"<html><head><style>.card::before { content: attr(data-label); }\n"
                           u"DIV.A::AFTER{content:\"x\"} li::before { content: \"*\" }\n.b::after { color: red;";
        // Half the pages leave the last style rule without its closing brace, so the style text
        // ends inside an open rule.
        if (pick(2)) s += u" }";
        s += u"</style></head><body>";
        // Stack of the names opened by the default case. Closing pops the last name, so the end
        // tags written from it nest properly.
        std::vector<std::u16string> open;
        for (int i = 0; i < elements; ++i) {
            switch (pick(14)) {
            case 0:
            case 1:
                if (!open.empty()) {
                    s += u"</" + open.back() + u">";
                    open.pop_back();
                }
                break;
            case 2: s += u"<br>"; break;
            case 3: s += u"<img src=\"i.png\" alt=\"" + word() + u"\">"; break;
            case 4: s += u"</" + tag() + u">"; break; // often stray
            case 5: s += pick(3) ? word() : u"<!-- <div> -->"; break;
            case 6: s += u"<div/>"; break;
            case 7:
                if (pick(8) == 0) s += u"<div title=\"x>"; // unterminated quote: text
                else s += u"<my-widget id=\"w" + number(3) + u"\" variant=\"" + word() + u"\" aria-label=\"x\">";
                break;
            default: {
                std::u16string name = tag();
                s += u"<" + name + attributes() + u">" + (pick(2) ? word() : u"");
                open.push_back(name);
            }
            }
        }
        // Each remaining tag is closed with a chance of 3 in 4, stopping at the first miss, so
        // most pages still end with tags open.
        while (!open.empty() && pick(4)) {
            s += u"</" + open.back() + u">";
            open.pop_back();
        }
        return s;
    }

    // Records shaped like the collector's, taken from the page's own elements and then
    // changed at random: another tag, classes, id or sibling index, a text that is not there.
    std::vector<CorvallumDOMRecord> records(std::u16string_view page, int count) {
        // Records come only from tags the indexer found in this page; a page with none gives no
        // records.
        auto indexed = HTMLTagIndexer().index(page);
        std::vector<CorvallumDOMRecord> out;
        if (indexed.empty()) return out;
        // Builds "tag#id.class..." from a tag's name, its written id and its classes in order; a
        // div with id w2 and classes a and b gives "div#w2.a.b".
        auto signatureOf = [](const IndexedTag& t) {
            std::u16string text = t.tagName;
            if (auto id = t.attributes.find(u"id"); id != t.attributes.end()) text += u"#" + id->second.value;
            for (const auto& c : t.classes) text += u"." + c;
            return text;
        };
        for (int i = 0; i < count; ++i) {
            const IndexedTag& t = indexed[pick(indexed.size())];
            CorvallumDOMRecordFields f;
            f.tagName = pick(10) ? t.tagName : tag();
            f.rect = {double(pick(200)), double(pick(200)), double(pick(60)), double(pick(60))};
            f.isVisible = true;
            f.isPointerHitTarget = pick(2);
            f.transformed = pick(10) == 0;
            // The else branch runs when the tag has no id or the 1-in-4 draw dropped it. In that
            // case 1 record in 8 gets an id such as "x2", which the page may not write.
            if (auto id = t.attributes.find(u"id"); id != t.attributes.end() && pick(4)) f.elementID = id->second.value;
            else if (pick(8) == 0) f.elementID = u"x" + number(3);
            f.classList = t.classes;
            if (pick(5) == 0) f.classList.push_back(className());
            if (pick(8) == 0) f.classList.clear();
            for (const auto& [name, attribute] : t.attributes) f.attributes[name] = attribute.value;
            if (pick(6) == 0) f.attributes[u"style"] = u"color: red";
            // Half the records carry a sibling index. Of those, 4 in 5 keep the tag's own index
            // and the rest get 0 to 3, which may be wrong.
            if (pick(2)) f.siblingIndex = pick(5) ? t.siblingIndex : int(pick(4));
            f.ancestorTags = t.ancestorTags.names();
            if (pick(6) == 0 && !f.ancestorTags.empty()) f.ancestorTags.erase(f.ancestorTags.begin());
            // Zero to three signatures, each taken from a random tag anywhere in the page, so they
            // often name elements that do not enclose the chosen tag.
            for (int k = int(pick(4)); k > 0; --k) {
                const IndexedTag& a = indexed[pick(indexed.size())];
                f.ancestorSignatures.push_back(pick(3) ? signatureOf(a) : a.tagName);
            }
            if (pick(6) == 0) f.ancestorSignatures.push_back(u"main#content");
            if (t.innerText && pick(3)) {
                const std::u16string& text = *t.innerText;
                // from lies in [0, size-1] and length in [1, size-from], so the snippet stays
                // inside the text. With "Deal", from 1 and length 2 give "ea", sent as "  ea\n".
                // For empty text both picks are 0, and the snippet is only white space.
                size_t from = pick(text.size()), length = 1 + pick(text.size() - from);
                f.textSnippet = u"  " + text.substr(from, length) + u"\n";
            } else if (pick(3) == 0) {
                f.textSnippet = pick(8) ? word() : u" ";
            }
            // A twelve-way draw: 0 makes a pseudo-element record, 1 puts the record in a shadow
            // root, and 2 renames it to script or style. The other nine outcomes leave the record
            // as built.
            switch (pick(12)) {
            case 0:
                f.pseudoElement = pick(2) ? u"::before" : u"::after";
                // Pseudo-element records carry no own text; any text they have is in
                // renderedTextSnippet.
                f.textSnippet = std::nullopt;
                if (pick(2)) f.renderedTextSnippet = word();
                if (pick(3) == 0) f.contentSourceAttribute = pick(2) ? u"data-label" : u"title";
                f.hasPaintedSurface = pick(2);
                break;
            case 1:
                f.inShadowDOM = true;
                f.shadowHostTagName = pick(4) ? u"my-widget" : u"div";
                if (pick(2)) f.shadowHostID = u"w" + number(3);
                f.shadowHostAttributes = {{u"variant", word()}, {u"aria-label", u"x"}};
                break;
            case 2: f.tagName = pick(2) ? u"script" : u"style"; break;
            }
            if (pick(10) == 0) f.displayContentsAncestors = {u"div.wrapper"};
            out.emplace_back(std::move(f));
        }
        return out;
    }

private:
    // Returns a value in [0, n-1]. For n of zero it returns 0 instead of building a range whose
    // upper bound n-1 would wrap around.
    size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    // Decimal text of a value below n; number(3) is "0", "1" or "2".
    std::u16string number(size_t n) { return u16(std::to_string(pick(n))); }
    std::u16string tag() {
        static const char16_t* names[] = {u"div", u"p", u"span", u"li", u"ul", u"section", u"a", u"h2", u"b", u"DIV"};
        return names[pick(std::size(names))];
    }
    std::u16string className() {
        static const char16_t* names[] = {u"a", u"b", u"card", u"A", u"big", u"c1", u"c2"};
        return names[pick(std::size(names))];
    }
    std::u16string word() {
        static const char16_t* words[] = {u"One", u"Two", u"one two", u"Section 1", u"Section 12", u"Deal",
                                          u"x", u"\U0001F600 smile", u"a  b", u"Ab", u"On", u"b", u"wo"};
        return words[pick(std::size(words))];
    }
    std::u16string attributes() {
        std::u16string s;
        if (pick(3) == 0) s += u" id=\"" + (pick(2) ? u"content" : u"i" + number(6)) + u"\"";
        if (pick(2)) {
            s += u" class=\"";
            // k starts at 0 to 2 and counts down to 0 inclusive, giving one to three names. Each
            // name has a trailing space, and names may repeat.
            for (int k = int(pick(3)); k >= 0; --k) s += className() + u" ";
            s += u"\"";
        }
        if (pick(4) == 0) s += u" data-label=\"" + word() + u"\"";
        if (pick(5) == 0) s += u" style=\"color: blue\"";
        if (pick(6) == 0) s += u" href=/p" + number(4) + u".html";
        return s;
    }

    std::mt19937 rng_;
};

// Everything but the fresh id of each candidate.
std::vector<CorvallumCandidate> withoutIDs(std::vector<CorvallumCandidate> candidates) {
    // One fixed id is written over every candidate, so the vector comparison covers every other
    // field.
    static const UUID same = *UUID::parse("00000000-0000-0000-0000-000000000000");
    for (auto& c : candidates) c.id = same;
    return candidates;
}

TEST(CorvallumSourceMapperComparison, MatchesThePlainMapperOnRandomPages) {
    // The random records contradict their matches often enough that both fallbacks are compared.
    std::map<std::string, int> contradictions;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        PageGenerator generator(seed);
        // Small pages keep every list short; large ones make lists long enough to be indexed.
        std::u16string page = generator.page(seed % 3 == 0 ? 40 : 1500);
        // 400 records per page, all mapped in one call by both mappers with the same selection.
        auto records = generator.records(page, 400);
        CorvallumSelection selection{u"page.html", u"page.html", {0, 0, 150, 150}};
        auto expected = ReferenceSourceMapper::map(records, page, u"page.html", selection);
        auto actual = CorvallumSourceMapper().map(records, page, u"page.html", selection);
        ASSERT_EQ(actual.selection, expected.selection);
        ASSERT_EQ(actual.candidates.size(), expected.candidates.size()) << "seed " << seed;
        auto got = withoutIDs(actual.candidates), want = withoutIDs(expected.candidates);
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << "seed " << seed << ", candidate " << i << ": " << u8(got[i].reason)
                                       << " / " << u8(want[i].reason);
            // Counted only after the candidate has matched its reference, so the counts are the
            // same for both mappers.
            for (const char* kind : {"> match lies outside the", "> match lies outside every", "> match writes @"})
                if (u8(got[i].reason).find(kind) != std::string::npos) ++contradictions[kind];
        }
    }
    // Each of the three reason kinds must occur in at least one candidate across all 60 seeds.
    for (const char* kind : {"> match lies outside the", "> match lies outside every", "> match writes @"})
        EXPECT_GT(contradictions[kind], 0) << kind;
}

} // namespace
} // namespace tarnwick
