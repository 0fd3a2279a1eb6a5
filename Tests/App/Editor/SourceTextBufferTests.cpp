#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tarnwick {
namespace {

std::u16string bufferText(SourceTextBuffer& buffer) { return u16(buffer.get_text(true).raw()); }

// Every line-ending flavour, a non-breaking space and characters above U+FFFF.
const std::u16string kMixedText = u16("a\r\nb\rc\u2028d\u2029e\u00a0f\n\U0001F600g\U0001D11Eh\r\n");

// A whole text set at once or piece by piece: the copy and the indexes are exactly those of
// what the buffer holds, also where a lone surrogate became U+FFFD.
TEST(SourceTextBufferTest, WholeTextsAndPiecesKeepTheCopyAndIndexesExact) {
    // Split literals: a hex escape takes every hex digit after it, so "\xD800b" would be one
    // out-of-range unit instead of a lone surrogate and a "b".
    const std::u16string lone = u"a\xD800" u"b\n\xDC00" u"c";
    const std::vector<std::u16string> texts = {kMixedText, lone, kMixedText + lone + kMixedText, u"", u"\n\n"};
    for (const auto& text : texts) {
        auto buffer = SourceTextBuffer::create();
        buffer->replaceAllText(kMixedText);
        buffer->replaceAllText(text);
        std::u16string held = bufferText(*buffer);
        EXPECT_EQ(buffer->text(), held);
        EXPECT_EQ(buffer->lineIndex(), SourceLineIndex(held));
        EXPECT_EQ(buffer->utf16Offset(buffer->end()), static_cast<int64_t>(held.size()));

        // The same text in pieces of three units (a piece never ends inside a pair).
        const SharedText source(text);
        buffer->startFilling(text.size());
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.size(), at + 3);
            if (end < text.size() && (text[end - 1] & 0xFC00) == 0xD800 && (text[end] & 0xFC00) == 0xDC00) ++end;
            buffer->appendFilling(source, at, end);
            at = end;
        }
        buffer->finishFilling();
        held = bufferText(*buffer);
        EXPECT_EQ(buffer->text(), held);
        EXPECT_EQ(buffer->lineIndex(), SourceLineIndex(held));
        EXPECT_EQ(buffer->utf16Offset(buffer->end()), static_cast<int64_t>(held.size()));
        if (text != lone && text.find(u'\xD800') == std::u16string::npos) {
            EXPECT_EQ(held, text);
        }
    }
}

// A long text filled in piece by piece: the buffer's copy is the source's chunks, shared rather
// than copied piece after piece, except where a piece ends inside a chunk, and it follows the
// buffer exactly.
TEST(SourceTextBufferTest, AFillSharesTheSourcesChunks) {
    std::u16string text;
    for (int i = 0; text.size() < 64 * SharedText::chunkUnits; ++i) text += u"<p>line " + u16(std::to_string(i)) + u"</p>\n";
    const SharedText source(text);
    auto buffer = SourceTextBuffer::create();
    buffer->startFilling(text.size());
    const size_t piece = 5 * SharedText::chunkUnits + 17;
    size_t pieces = 0;
    for (size_t at = 0; at < text.size(); at += piece, ++pieces) buffer->appendFilling(source, at, at + piece);
    buffer->finishFilling();
    ASSERT_EQ(buffer->text(), text);
    ASSERT_EQ(bufferText(*buffer), text);
    EXPECT_EQ(buffer->lineIndex(), SourceLineIndex(text));
    std::set<const char16_t*> sourceChunks;
    source.forEachChunk([&](std::u16string_view chunk) { sourceChunks.insert(chunk.data()); });
    size_t shared = 0;
    buffer->sharedText().forEachChunk([&](std::u16string_view chunk) { shared += sourceChunks.contains(chunk.data()); });
    EXPECT_GE(shared, source.chunkCount() - pieces);
}

TEST(SourceTextBufferTest, KeepsTheUTF16CopyExactThroughRandomEdits) {
    auto buffer = SourceTextBuffer::create();
    buffer->replaceAllText(kMixedText);
    ASSERT_EQ(buffer->text(), kMixedText);
    ASSERT_EQ(bufferText(*buffer), kMixedText);

    const std::vector<std::u16string> pieces = {u"x", u"\r\n", u"\r", u"\u2028", u"\u00a0", u16("\U0001F642"),
                                                u16("z\U0001F680\n\U0001F680"), u"\n\n"};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        int characters = buffer->get_char_count();
        if (random() % 3 == 0 && characters > 0) {
            int a = static_cast<int>(random() % (characters + 1));
            int b = static_cast<int>(random() % (characters + 1));
            buffer->erase(buffer->get_iter_at_offset(std::min(a, b)), buffer->get_iter_at_offset(std::max(a, b)));
        } else {
            int at = static_cast<int>(random() % (characters + 1));
            buffer->insert(buffer->get_iter_at_offset(at), u8(pieces[random() % pieces.size()]));
        }
        std::u16string actual = bufferText(*buffer);
        ASSERT_EQ(buffer->text(), actual) << "round " << round;
        ASSERT_EQ(buffer->lineIndex(), SourceLineIndex(actual)) << "round " << round;
    }
}

// A text replaced from outside changes only the stretch that differs, never half a character,
// reports that stretch, and reports no edit; the copy and the line index stay exact.
TEST(SourceTextBufferTest, ReplacingChangesOnlyTheStretchThatDiffers) {
    const std::u16string smile = u16("\U0001F600"), frown = u16("\U0001F641");  // same lead unit
    struct Case {
        const char* name;
        std::u16string before, after;
        SourceTextBuffer::ChangedRange expected;
    };
    const Case cases[] = {
        {"typing undone", u"<p>ab zz cd</p>\n", u"<p>ab cd</p>\n", {6, 9, 6}},
        {"inserted", u"ab\ncd", u"ab\nXY\ncd", {3, 3, 6}},
        {"same text", u"same", u"same", {4, 4, 4}},
        {"everything", u"abc", u"xyz", {0, 3, 3}},
        {"to empty", u"abc", u"", {0, 3, 0}},
        {"from empty", u"", u"abc", {0, 0, 3}},
        {"the second half of a pair differs", u"a" + smile + u"b", u"a" + frown + u"b", {1, 3, 3}},
        {"a pair repeated", u"x" + smile + smile + u"y", u"x" + smile + u"y", {3, 5, 3}},
        {"line endings", u"a\r\nb\r\nc", u"a\r\nb\nc", {4, 5, 4}},
    };
    for (const auto& c : cases) {
        auto buffer = SourceTextBuffer::create();
        buffer->replaceAllText(c.before);
        int edits = 0;
        buffer->signal_text_edited().connect([&] { ++edits; });
        auto changed = buffer->replaceChangedText(c.after);
        EXPECT_EQ(changed.start, c.expected.start) << c.name;
        EXPECT_EQ(changed.oldEnd, c.expected.oldEnd) << c.name;
        EXPECT_EQ(changed.newEnd, c.expected.newEnd) << c.name;
        EXPECT_EQ(buffer->text(), c.after) << c.name;
        EXPECT_EQ(bufferText(*buffer), c.after) << c.name;
        EXPECT_EQ(buffer->lineIndex(), SourceLineIndex(c.after)) << c.name;
        EXPECT_EQ(edits, 0) << c.name;
    }
}

TEST(SourceTextBufferTest, ConvertsOffsetsAcrossCharactersAboveTheBasicPlane) {
    auto buffer = SourceTextBuffer::create();
    // Characters: a, 😀, b, 𝄞, 𝄞, c  → UTF-16 units: a=0, 😀=1-2, b=3, 𝄞=4-5, 𝄞=6-7, c=8, end 9.
    buffer->replaceAllText(u16("a\U0001F600b\U0001D11E\U0001D11Ec"));
    struct Case { int64_t character; int64_t utf16; };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{4, 6}, Case{5, 8}, Case{6, 9}}) {
        EXPECT_EQ(buffer->utf16OffsetForCharacterOffset(c.character), c.utf16) << c.character;
        EXPECT_EQ(buffer->characterOffsetForUTF16Offset(c.utf16), c.character) << c.utf16;
        EXPECT_EQ(buffer->utf16Offset(buffer->iterAtUTF16Offset(c.utf16)), c.utf16);
    }
    // Inside a pair resolves to the start of its character; outside the text clamps.
    EXPECT_EQ(buffer->characterOffsetForUTF16Offset(2), 1);
    EXPECT_EQ(buffer->characterOffsetForUTF16Offset(7), 4);
    EXPECT_EQ(buffer->characterOffsetForUTF16Offset(-5), 0);
    EXPECT_EQ(buffer->characterOffsetForUTF16Offset(100), 6);
}

TEST(SourceTextBufferTest, LineIndexCountsOnlyLineFeeds) {
    auto buffer = SourceTextBuffer::create();
    buffer->replaceAllText(u"ab\ncd\r\n\rx\n");
    EXPECT_EQ(buffer->lineStarts(), (std::vector<std::ptrdiff_t>{0, 3, 7, 10}));
    EXPECT_EQ(buffer->lineIndexContaining(-1), 0);
    EXPECT_EQ(buffer->lineIndexContaining(3), 1);
    EXPECT_EQ(buffer->lineIndexContaining(9), 2);
    EXPECT_EQ(buffer->lineIndexContaining(10), 3);
    EXPECT_EQ(buffer->lineIndexContaining(99), 3);
}

TEST(SourceTextBufferTest, ReportsEditsButNotWholeReplacements) {
    auto buffer = SourceTextBuffer::create();
    int edits = 0;
    buffer->signal_text_edited().connect([&] { ++edits; });
    buffer->replaceAllText(u"hello");
    EXPECT_EQ(edits, 0);
    buffer->insert(buffer->end(), "!");
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(buffer->text(), u"hello!");
}

struct HeldEditCase {
    const char* name;
    bool selectAll;          // the user action deletes everything first
    std::u16string typed;    // then inserts this
    bool expectHeld;
};

// The hold-back covers the whole user action: deleting a selection and typing over it is
// decided as one replacement, and a paste of the same text does not ask.
TEST(SourceTextBufferTest, HoldsBackFlaggedUserActionsAsOneEdit) {
    std::u16string original;
    for (int i = 0; i < 30; ++i) original += u"line\n";
    for (HeldEditCase c : {HeldEditCase{"type over everything", true, u"x", true},
                           HeldEditCase{"delete everything", true, u"", true},
                           HeldEditCase{"paste the same text", true, original, false},
                           HeldEditCase{"insert only", false, u"more", false}}) {
        auto buffer = SourceTextBuffer::create();
        buffer->replaceAllText(original);
        buffer->editNeedsConfirmation = [&](int64_t location, int64_t length, const std::u16string* replacement) {
            if (length == 0) return false;
            return !(replacement && original.substr(location, length) == *replacement);
        };
        std::optional<HeldTextEdit> held;
        buffer->onEditHeld = [&](const HeldTextEdit& edit) { held = edit; };

        buffer->begin_user_action();
        if (c.selectAll) buffer->erase(buffer->begin(), buffer->end());
        if (!c.typed.empty()) buffer->insert_at_cursor(u8(c.typed));
        buffer->end_user_action();
        // A deletion alone is decided once the turn of the main loop is over: the text view
        // may still insert over it.
        ASSERT_TRUE(test::runMainLoopUntilIdle()) << c.name;

        EXPECT_EQ(held.has_value(), c.expectHeld) << c.name;
        if (c.expectHeld) {
            EXPECT_EQ(buffer->text(), original) << c.name;
            EXPECT_EQ(held->location, 0);
            EXPECT_EQ(held->length, static_cast<int64_t>(original.size()));
            buffer->applyHeldEdit(*held);
            EXPECT_EQ(buffer->text(), c.typed) << c.name;
        }
        EXPECT_EQ(bufferText(*buffer), buffer->text()) << c.name;
    }
}

} // namespace
} // namespace tarnwick
