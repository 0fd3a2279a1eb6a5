/*
 * Tests how script results decode into a scroll offset or a viewport rectangle. It also checks
 * fragments of the scroll observer script and tests OneShotToken, which acts only when handed a
 * present token different from the one it last acted on. An offset needs a JSON text array of
 * exactly two numbers and a viewport exactly four. Any other length, type, trailing text or absent
 * result decodes to nullopt for both.
 */
#include "TarnwickCore/Preview/OneShotToken.h"
#include "TarnwickCore/Preview/PreviewScrollScripts.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {
// This wraps JSON text as a ScriptResult. The table also uses nullopt for an absent result and a
// number value, neither of which is text.
ScriptResult text(const char* json) { return ScriptValue::fromText(json); }
} // namespace

TEST(PreviewScrollScripts, OffsetAndViewportCountOnlyForExactlyTheirNumbers) {
    using Offset = PreviewScrollScripts::Offset;
    struct Case {
        ScriptResult value;
        std::optional<Offset> offset;
        std::optional<CorvallumRect> viewport;
    };
    // Surrounding spaces and exponent notation are accepted, so " [ 0 , -3e1 ] " decodes to the
    // offset (0, -30). Each row expects at most one of the two decoders to succeed.
    const Case cases[] = {
        {text("[12.5,500]"), Offset{12.5, 500}, std::nullopt},
        {text(" [ 0 , -3e1 ] "), Offset{0, -30}, std::nullopt},
        {text("[1]"), std::nullopt, std::nullopt},
        {text("[1,2,3]"), std::nullopt, std::nullopt},
        {text("[0,500,800,600]"), std::nullopt, CorvallumRect{0, 500, 800, 600}},
        {text("[0,500,800,600,1]"), std::nullopt, std::nullopt},
        {text("[\"1\",2]"), std::nullopt, std::nullopt},
        {text("[1,null]"), std::nullopt, std::nullopt},
        {text("[1,2]x"), std::nullopt, std::nullopt},
        {text("{\"x\":1,\"y\":2}"), std::nullopt, std::nullopt},
        {text(""), std::nullopt, std::nullopt},
        {ScriptValue::fromNumber(3), std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown = c.value ? c.value->text : "(absent)";
        EXPECT_EQ(PreviewScrollScripts::decodeScrollOffset(c.value), c.offset) << shown;
        EXPECT_EQ(PreviewScrollScripts::decodeViewport(c.value), c.viewport) << shown;
    }
}

TEST(PreviewScrollScripts, TheObserverPostsToTheNameThePreviewListensUnder) {
    // The script is an immediately invoked function that checks a window flag and posts 'scroll'
    // through the tarnwickPreviewScrolled handler. The preview must listen under that same name.
    auto script = PreviewScrollScripts::scrollObserverScript();
    EXPECT_TRUE(script.starts_with("(function() {"));
    EXPECT_TRUE(script.ends_with("})();"));
    EXPECT_NE(script.find("window.__tarnwickScrollObserverInstalled"), std::string::npos);
    EXPECT_NE(script.find("messageHandlers?.tarnwickPreviewScrolled?.postMessage('scroll')"), std::string::npos);
    EXPECT_NE(script.find("{ passive: true }"), std::string::npos);
    EXPECT_NE(script.find("}, 80);"), std::string::npos);
}

TEST(OneShotToken, ActsOncePerNewValueAndIgnoresAbsentTokens) {
    UUID a, b;
    struct Step {
        std::optional<UUID> token;
        bool acts;
    };
    // An absent token never acts and does not clear what was remembered, so a, then nothing, then
    // a again acts only on the first a.
    const std::vector<std::vector<Step>> sequences = {
        {{std::nullopt, false}, {a, true}},
        {{a, true}, {a, false}},
        {{a, true}, {std::nullopt, false}, {a, false}},
        {{a, true}, {b, true}, {a, true}},
    };
    for (size_t i = 0; i < sequences.size(); ++i) {
        // Each sequence gets a fresh OneShotToken, so memory from one sequence cannot affect the
        // next.
        OneShotToken memory;
        for (size_t step = 0; step < sequences[i].size(); ++step)
            EXPECT_EQ(memory.accept(sequences[i][step].token), sequences[i][step].acts) << "sequence " << i << " step " << step;
    }
}
