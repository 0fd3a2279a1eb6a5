#include "TarnwickCore/Text/SharedText.h"

#include "TarnwickCore/Text/TextUtilities.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace tarnwick;

namespace {

// The addresses of a text's chunks: two texts share storage exactly where they share these.
std::set<const char16_t*> chunkAddresses(const SharedText& text) {
    std::set<const char16_t*> addresses;
    text.forEachChunk([&](std::u16string_view chunk) { addresses.insert(chunk.data()); });
    return addresses;
}

size_t sharedChunks(const SharedText& a, const SharedText& b) {
    auto left = chunkAddresses(a), right = chunkAddresses(b);
    size_t shared = 0;
    for (const auto* address : left) shared += right.contains(address);
    return shared;
}

std::u16string page(size_t units) {
    std::u16string text;
    for (size_t i = 0; text.size() < units; ++i) text += u"<p id=\"p" + std::u16string(1, u'a' + i % 26) + u"\">line</p>\n";
    text.resize(units);
    return text;
}

} // namespace

// Every edit agrees with the same edit made on a plain string, wherever it falls: inside a chunk,
// across chunk borders, at both ends, growing a chunk until it splits, shrinking chunks to
// nothing, and replacing the whole text.
TEST(SharedText, EditsAgreeWithThePlainString) {
    std::mt19937 random(11);
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(random() % n); };
    for (size_t initial : {size_t(0), size_t(5), SharedText::chunkUnits, 5 * SharedText::chunkUnits + 17}) {
        std::u16string plain = page(initial);
        SharedText shared(plain);
        for (int round = 0; round < 3000; ++round) {
            size_t location = pick(plain.size() + 1);
            size_t length = 0;
            std::u16string replacement;
            switch (pick(6)) {
            case 0: replacement = u"x"; break;                                        // a key
            case 1: length = std::min<size_t>(1, plain.size() - location); break;      // a backspace
            case 2: length = pick(3 * SharedText::chunkUnits); break;                  // a large cut
            case 3: replacement = page(pick(3 * SharedText::chunkUnits)); break;       // a large paste
            case 4: location = plain.size(); replacement = u"tail"; break;             // at the very end
            default: length = pick(40); replacement = u"yz"; break;                    // typing over
            }
            length = std::min(length, plain.size() - location);
            plain.replace(location, length, replacement);
            shared = shared.replacing(location, length, replacement);
            ASSERT_EQ(shared.size(), plain.size()) << initial << " " << round;
            ASSERT_TRUE(shared == plain) << initial << " " << round;
            // No empty chunk is ever kept, and none beyond twice the chunk size.
            shared.forEachChunk([&](std::u16string_view chunk) {
                ASSERT_FALSE(chunk.empty());
                ASSERT_LE(chunk.size(), 2 * SharedText::chunkUnits);
            });
            if (plain.size() > 4 * SharedText::chunkUnits && round % 200 == 0) {
                plain.clear();  // start again small now and then
                shared = shared.replacing(0, shared.size(), u"");
                ASSERT_TRUE(shared.empty());
            }
        }
        EXPECT_EQ(shared.string(), plain);
    }
}

// A copy costs nothing and a keystroke copies one chunk: the text before and after a key share
// every other chunk, so five undo snapshots of a large page cost about one page.
TEST(SharedText, CopiesAndKeystrokesShareStorage) {
    const std::u16string text = page(1 << 20);
    const SharedText original(text);
    const size_t chunks = original.chunkCount();
    ASSERT_GT(chunks, 200u);

    SharedText copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));
    EXPECT_EQ(sharedChunks(copy, original), chunks);

    SharedText typed = original.replacing(text.size() / 2, 0, u"x");
    EXPECT_FALSE(typed.sharesStorageWith(original));
    EXPECT_GE(sharedChunks(typed, original), chunks - 2);
    SharedText erased = typed.replacing(text.size() / 2, 1, u"");
    EXPECT_GE(sharedChunks(erased, original), chunks - 3);
    EXPECT_TRUE(erased == original) << "typed and taken back: equal though no longer the same storage";
    EXPECT_EQ(original.string(), text) << "an edit never changes the text it was made from";
}

// A text put together from stretches of another, as a long text is taken in piece by piece: the
// same units as the plain string, every chunk the stretch holds whole shared rather than copied,
// whether the stretches fall on chunk borders or inside chunks, and the text added to unchanged.
TEST(SharedText, AppendingAStretchSharesItsWholeChunks) {
    const std::u16string text = page(64 * SharedText::chunkUnits + 123);
    const SharedText source(text);
    const size_t chunk = SharedText::chunkUnits;
    struct Case {
        const char* name;
        std::vector<size_t> cuts;  // where the stretches end, in order
    };
    const Case cases[] = {
        {"one stretch, the whole text", {text.size()}},
        {"stretches on chunk borders", {chunk, 9 * chunk, 40 * chunk, text.size()}},
        {"stretches inside chunks", {100, chunk + 7, 17 * chunk + 1, 17 * chunk + 2, text.size()}},
        {"empty stretches and past the end", {0, 3 * chunk, 3 * chunk, text.size() + 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedText built(u"head\n");
        const SharedText start = built;
        size_t from = 0;
        for (size_t cut : c.cuts) {
            built = built.appending(source, from, cut);
            from = std::min(cut, text.size());
        }
        EXPECT_EQ(built.size(), 5 + text.size());
        EXPECT_EQ(built.string(), u"head\n" + text);
        EXPECT_EQ(start.string(), u"head\n") << "the text appended to is unchanged";
        // Only the chunks a cut falls into are copied.
        EXPECT_GE(sharedChunks(built, source), source.chunkCount() - c.cuts.size());
        EXPECT_EQ(built.replacing(5, 0, u"x").string(), u"head\nx" + text) << "edits go on working on it";
    }
    // Nothing to add to: the other text itself.
    EXPECT_TRUE(SharedText().appending(source, 0, text.size()).sharesStorageWith(source));
}

// The common start and end, counted exactly whether the chunks are shared, merely equal, or cut
// at other places; equality rests on them.
TEST(SharedText, CommonPrefixAndSuffixAcrossDifferentChunking) {
    const std::u16string text = page(9 * SharedText::chunkUnits + 3);
    const SharedText whole(text);
    // The same text cut elsewhere: built from two halves joined by an edit.
    const SharedText rechunked = SharedText(text.substr(0, 1234)).replacing(1234, 0, text.substr(1234));
    struct Case {
        const char* name;
        SharedText other;
        size_t prefix;
        size_t suffix;
    };
    const size_t middle = text.size() / 2;
    const Case cases[] = {
        {"same storage", whole, text.size(), text.size()},
        {"equal, cut elsewhere", rechunked, text.size(), text.size()},
        {"a key in the middle", whole.replacing(middle, 0, u"#"), middle, text.size() - middle},
        {"a unit changed at the start", whole.replacing(0, 1, u"#"), 0, text.size() - 1},
        {"a unit changed at the end", whole.replacing(text.size() - 1, 1, u"#"), text.size() - 1, 0},
        {"a longer text", whole.replacing(text.size(), 0, u"more"), text.size(), 0},
        {"empty", SharedText(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole.commonPrefix(c.other), c.prefix) << c.name;
        EXPECT_EQ(c.other.commonPrefix(whole), c.prefix) << c.name;
        const size_t limit = std::min(whole.size(), c.other.size()) - c.prefix;
        EXPECT_EQ(whole.commonSuffix(c.other, limit), std::min(c.suffix, limit)) << c.name;
        EXPECT_EQ(whole == c.other, c.prefix == text.size() && c.other.size() == text.size()) << c.name;
    }
    EXPECT_TRUE(rechunked == text);
    EXPECT_FALSE(rechunked == text.substr(1));
    EXPECT_EQ(whole.substr(middle - 3, 6), text.substr(middle - 3, 6));
    EXPECT_EQ(whole[middle], text[middle]);
}

// A chunk never ends between the two halves of a surrogate pair, so every chunk converts to UTF-8
// on its own.
TEST(SharedText, ChunksHoldWholeCharacters) {
    std::u16string text;
    while (text.size() < 4 * SharedText::chunkUnits) text += u"a\U0001F600";
    SharedText shared(text);
    shared = shared.replacing(SharedText::chunkUnits - 1, 0, std::u16string(3 * SharedText::chunkUnits, u'b'));
    shared.forEachChunk([](std::u16string_view chunk) {
        EXPECT_NE(chunk.back() & 0xFC00, 0xD800) << "a chunk ends with a lead surrogate";
    });
}

// Canonical equivalence of two versions of a page agrees with normalizing both whole, also when
// the edit sits beside combining marks that compose across it.
TEST(SharedText, CanonicalEquivalenceAgreesWithWholeNormalization) {
    const std::u16string head = page(3 * SharedText::chunkUnits), tail = page(2 * SharedText::chunkUnits);
    const SharedText base(head + u"e\u0301" + tail);
    const size_t at = head.size();
    struct Case {
        const char* name;
        SharedText other;
    };
    const Case cases[] = {
        {"composed form", base.replacing(at, 2, u"\u00E9")},
        {"another accent", base.replacing(at + 1, 1, u"\u0300")},
        {"a mark added", base.replacing(at + 2, 0, u"\u0327")},
        {"a letter typed", base.replacing(at, 0, u"x")},
        {"unchanged copy", base},
        {"equal, cut elsewhere", SharedText(base.string())},
    };
    for (const auto& c : cases) {
        const bool expected = TextUtilities::nfc(base.string()) == TextUtilities::nfc(c.other.string());
        EXPECT_EQ(SharedText::canonicallyEquivalent(base, c.other), expected) << c.name;
        EXPECT_EQ(SharedText::canonicallyEquivalent(c.other, base), expected) << c.name;
    }
}
