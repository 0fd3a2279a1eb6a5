#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"

#include "TarnwickCore/Text/UUID.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tarnwick {

namespace {

ScriptResult scriptResult(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return std::nullopt;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        ScriptValue result = ScriptValue::fromText(text ? text : "");
        g_free(text);
        return result;
    }
    if (jsc_value_is_number(value)) return ScriptValue::fromNumber(jsc_value_to_double(value));
    if (jsc_value_is_boolean(value)) return ScriptValue{ScriptValue::Kind::boolean, {}, jsc_value_to_boolean(value) ? 1.0 : 0.0};
    return ScriptValue{};
}

// `longAnswer`: the length of the long text kept in the page whose mark the value is; 0 for
// any other value.
struct Pending {
    std::function<void(ScriptEvaluation, size_t longAnswer)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    auto& done = pending->done;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        std::string message = error->message ? error->message : "The script could not be evaluated.";
        g_error_free(error);
        done(std::unexpected(std::move(message)), 0);
        return;
    }
    size_t longAnswer = 0;
    if (value && jsc_value_is_object(value) && jsc_value_object_has_property(value, "tarnwickLongAnswer")) {
        JSCValue* length = jsc_value_object_get_property(value, "tarnwickLongAnswer");
        if (length && jsc_value_is_number(length)) longAnswer = static_cast<size_t>(std::max(0.0, jsc_value_to_double(length)));
        if (length) g_object_unref(length);
    }
    ScriptResult converted = scriptResult(value);
    if (value) g_object_unref(value);
    done(std::move(converted), longAnswer);
}

void evaluateMarking(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation, size_t)> done,
                     const char* world) {
    auto* pending = new Pending{std::move(done)};
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
                                        finished, pending);
}

} // namespace

void WebScriptEvaluator::evaluate(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done,
                                  const char* world) {
    evaluateMarking(webView, script, [done = std::move(done)](ScriptEvaluation value, size_t) { done(std::move(value)); }, world);
}

void WebScriptEvaluator::evaluateAsync(WebKitWebView* webView, const std::string& body,
                                       std::function<void(ScriptEvaluation)> done) {
    auto* pending = new std::function<void(ScriptEvaluation)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        webView, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(ScriptEvaluation)>> done(static_cast<std::function<void(ScriptEvaluation)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                std::string message = error->message ? error->message : "The script could not be evaluated.";
                g_error_free(error);
                (*done)(std::unexpected(std::move(message)));
                return;
            }
            ScriptResult converted = scriptResult(value);
            if (value) g_object_unref(value);
            (*done)(std::move(converted));
        },
        pending);
}

namespace {

// The rest of a long answer kept in the page under `key`, fetched piece by piece. A few pieces
// are asked for at once, so the page hands over the next while the main loop takes in the last;
// each piece is still a short turn of the main loop, and other scripts wait behind a few pieces
// at most.
struct LongAnswer {
    WebKitWebView* webView;
    const char* world; // the answer is kept in that world's window
    std::string key;
    size_t pieceCount = 0;
    size_t requested = 0;
    size_t arrived = 0;
    std::vector<std::string> pieces;
    std::vector<bool> arrivedAt;
    // Pieces told to `onPiece` so far.
    size_t told = 0;
    bool ended = false;
    std::function<void(ScriptEvaluation)> done;
    std::function<void(std::string_view)> onPiece;
};

constexpr size_t piecesInFlight = 4;

// Piece `index` spans [bound(index * length), bound((index + 1) * length)), where a bound that
// falls inside a surrogate pair moves back by one: the pieces never split a pair and tile the text.
std::string pieceScript(const std::string& key, size_t index) {
    const std::string length = std::to_string(WebScriptEvaluator::textPieceLength);
    return "(function() {\n  const pending = window['" + key + "'];\n  if (!pending) { return null; }\n"
           "  const text = pending.text;\n"
           "  function bound(at) {\n"
           "    if (at >= text.length) { return text.length; }\n"
           "    const before = text.charCodeAt(at - 1);\n"
           "    return at > 0 && before >= 0xD800 && before <= 0xDBFF ? at - 1 : at;\n"
           "  }\n"
           "  const piece = text.slice(bound(" + std::to_string(index) + " * " + length + "), bound(" +
           std::to_string(index + 1) + " * " + length + "));\n"
           "  pending.delivered += 1;\n"
           "  if (pending.delivered >= pending.count) { delete window['" + key + "']; }\n"
           "  return piece;\n})()";
}

void requestPieces(const std::shared_ptr<LongAnswer>& answer) {
    while (!answer->ended && answer->requested < answer->pieceCount && answer->requested - answer->arrived < piecesInFlight) {
        const size_t index = answer->requested++;
        WebScriptEvaluator::evaluate(answer->webView, pieceScript(answer->key, index), [answer, index](ScriptEvaluation piece) {
            if (answer->ended) return;
            if (!piece) {
                answer->ended = true;
                // The pieces not taken would otherwise stay in the page until it is left.
                WebScriptEvaluator::evaluate(answer->webView, "delete window['" + answer->key + "']; null;",
                                             [](ScriptEvaluation) {}, answer->world);
                answer->done(std::unexpected(piece.error()));
                return;
            }
            ++answer->arrived;
            // A page that lost the answer hands over what it still had; the text then fails to decode.
            const bool lost = !*piece || (*piece)->kind != ScriptValue::Kind::text;
            if (!lost) answer->pieces[index] = std::move((*piece)->text);
            if (!lost && answer->onPiece) {
                answer->arrivedAt[index] = true;
                while (answer->told < answer->pieceCount && answer->arrivedAt[answer->told]) answer->onPiece(answer->pieces[answer->told++]);
            }
            if (lost || answer->arrived == answer->pieceCount) {
                answer->ended = true;
                std::string text;
                size_t size = 0;
                for (const auto& part : answer->pieces) size += part.size();
                text.reserve(size);
                for (auto& part : answer->pieces) text += part;
                answer->done(ScriptValue::fromText(std::move(text)));
                return;
            }
            requestPieces(answer);
        }, answer->world);
    }
}

} // namespace

void WebScriptEvaluator::evaluateForText(WebKitWebView* webView, const std::string& script,
                                         std::function<void(ScriptEvaluation)> done, const char* world,
                                         std::function<void(std::string_view)> onPiece) {
    // Our own random name: nothing the page says ends up in the scripts that fetch the pieces.
    std::string key = "__tarnwickAnswer" + UUID().uuidString();
    std::erase(key, '-');
    std::string wrapped = "(function() {\n  const answer = " + script + "\n  if (typeof answer !== 'string' || answer.length <= " +
                          std::to_string(textPieceLength) + ") { return answer; }\n  Object.defineProperty(window, '" + key +
                          "', { value: { text: answer, delivered: 0, count: Math.ceil(answer.length / " + std::to_string(textPieceLength) + ") }, configurable: true });\n"
                          "  return { tarnwickLongAnswer: answer.length };\n})()";
    g_object_ref(webView);
    evaluateMarking(webView, wrapped, [webView, world, key, done = std::move(done), onPiece = std::move(onPiece)](ScriptEvaluation first,
                                                                                                              size_t length) mutable {
        if (length == 0) {
            g_object_unref(webView);
            done(std::move(first));
            return;
        }
        auto answer = std::make_shared<LongAnswer>();
        answer->webView = webView;
        answer->world = world;
        answer->key = key;
        answer->pieceCount = (length + textPieceLength - 1) / textPieceLength;
        answer->pieces.resize(answer->pieceCount);
        answer->arrivedAt.resize(answer->pieceCount);
        answer->done = std::move(done);
        answer->onPiece = std::move(onPiece);
        requestPieces(answer);
        g_object_unref(webView);
    }, world);
}

} // namespace tarnwick
