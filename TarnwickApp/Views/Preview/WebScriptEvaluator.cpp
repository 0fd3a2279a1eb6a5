#include "TarnwickApp/Views/Preview/WebScriptEvaluator.h"

#include "TarnwickCore/Text/UUID.h"

#include <webkit/webkit.h>

#include <memory>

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

// `longAnswer`: the value is the mark of a long text kept in the page.
struct Pending {
    std::function<void(ScriptEvaluation, bool longAnswer)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    auto& done = pending->done;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        std::string message = error->message ? error->message : "The script could not be evaluated.";
        g_error_free(error);
        done(std::unexpected(std::move(message)), false);
        return;
    }
    bool longAnswer = value && jsc_value_is_object(value) && jsc_value_object_has_property(value, "tarnwickLongAnswer");
    ScriptResult converted = scriptResult(value);
    if (value) g_object_unref(value);
    done(std::move(converted), longAnswer);
}

void evaluateMarking(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation, bool)> done,
                     const char* world) {
    auto* pending = new Pending{std::move(done)};
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
                                        finished, pending);
}

} // namespace

void WebScriptEvaluator::evaluate(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done,
                                  const char* world) {
    evaluateMarking(webView, script, [done = std::move(done)](ScriptEvaluation value, bool) { done(std::move(value)); }, world);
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

// The rest of a long answer kept in the page under `key`, fetched piece by piece. Each
// evaluation holds the web view until it completes.
struct LongAnswer {
    WebKitWebView* webView;
    const char* world; // the answer is kept in that world's window
    std::string key;
    std::string text;
    std::function<void(ScriptEvaluation)> done;
};

void fetchNextPiece(std::shared_ptr<LongAnswer> answer) {
    const std::string& key = answer->key;
    std::string script = "(function() {\n  const pending = window['" + key + "'];\n  if (!pending) { return null; }\n"
                         "  let end = Math.min(pending.text.length, pending.position + " +
                         std::to_string(WebScriptEvaluator::textPieceLength) +
                         ");\n"
                         "  const last = pending.text.charCodeAt(end - 1);\n"
                         "  // A piece never ends inside a surrogate pair.\n"
                         "  if (end < pending.text.length && last >= 0xD800 && last <= 0xDBFF) { end -= 1; }\n"
                         "  const piece = pending.text.slice(pending.position, end);\n"
                         "  pending.position = end;\n"
                         "  if (end >= pending.text.length) { delete window['" + key + "']; }\n"
                         "  return piece;\n})()";
    WebScriptEvaluator::evaluate(answer->webView, script, [answer](ScriptEvaluation piece) {
        if (!piece) {
            answer->done(std::unexpected(piece.error()));
            return;
        }
        if (!*piece || (*piece)->kind != ScriptValue::Kind::text) {
            // Everything is handed over (or the page lost the answer, which then fails to decode).
            answer->done(ScriptValue::fromText(std::move(answer->text)));
            return;
        }
        answer->text += (*piece)->text;
        fetchNextPiece(answer);
    }, answer->world);
}

} // namespace

void WebScriptEvaluator::evaluateForText(WebKitWebView* webView, const std::string& script,
                                         std::function<void(ScriptEvaluation)> done, const char* world) {
    // Our own random name: nothing the page says ends up in the scripts that fetch the pieces.
    std::string key = "__tarnwickAnswer" + UUID().uuidString();
    std::erase(key, '-');
    std::string wrapped = "(function() {\n  const answer = " + script + "\n  if (typeof answer !== 'string' || answer.length <= " +
                          std::to_string(textPieceLength) + ") { return answer; }\n  Object.defineProperty(window, '" + key +
                          "', { value: { text: answer, position: 0 }, configurable: true });\n"
                          "  return { tarnwickLongAnswer: answer.length };\n})()";
    g_object_ref(webView);
    evaluateMarking(webView, wrapped, [webView, world, key, done = std::move(done)](ScriptEvaluation first, bool isLong) mutable {
        if (!isLong) {
            g_object_unref(webView);
            done(std::move(first));
            return;
        }
        fetchNextPiece(std::make_shared<LongAnswer>(LongAnswer{webView, world, key, {}, std::move(done)}));
        g_object_unref(webView);
    }, world);
}

} // namespace tarnwick
