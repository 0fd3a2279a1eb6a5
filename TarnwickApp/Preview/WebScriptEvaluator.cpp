/*
 * Runs a script in a web view without waiting, then turns the JavaScript value it gives into a
 * ScriptResult, or the web view's error into a message. The caller's callback travels through the
 * C call's data pointer and is invoked from finished.
 */
#include "TarnwickApp/Preview/WebScriptEvaluator.h"

#include <webkit/webkit.h>

#include <memory>

namespace tarnwick {

namespace {

ScriptResult scriptResult(JSCValue* value) {
    // Undefined and null count as no value, like a missing one.
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return std::nullopt;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        ScriptValue result = ScriptValue::fromText(text ? text : "");
        g_free(text);
        return result;
    }
    if (jsc_value_is_number(value)) return ScriptValue::fromNumber(jsc_value_to_double(value));
    // A boolean keeps its kind and carries 1.0 or 0.0 in the number.
    if (jsc_value_is_boolean(value)) return ScriptValue{ScriptValue::Kind::boolean, {}, jsc_value_to_boolean(value) ? 1.0 : 0.0};
    // Objects, arrays and other kinds give a default ScriptValue.
    return ScriptValue{};
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership here frees the callback on both the error path and the success path.
    std::unique_ptr<std::function<void(ScriptEvaluation)>> done(static_cast<std::function<void(ScriptEvaluation)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        std::string message = error->message ? error->message : "The script could not be evaluated.";
        g_error_free(error);
        (*done)(std::unexpected(std::move(message)));
        return;
    }
    ScriptResult converted = scriptResult(value);
    if (value) g_object_unref(value);
    (*done)(std::move(converted));
}

} // namespace

void WebScriptEvaluator::evaluate(WebKitWebView* webView, const std::string& script, std::function<void(ScriptEvaluation)> done) {
    // The callback is allocated on the heap because only a raw pointer passes through the C call;
    // finished deletes it.
    auto* slot = new std::function<void(ScriptEvaluation)>(std::move(done));
    webkit_web_view_evaluate_javascript(webView, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        finished, slot);
}

} // namespace tarnwick
