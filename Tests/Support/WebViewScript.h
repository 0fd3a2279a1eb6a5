#pragma once
#include "Tests/Support/TestSupport.h"

#include <webkit/webkit.h>

#include <chrono>
#include <string>

namespace tarnwick::test {

// Runs a script in the page of a real web view and gives back its value as text, or
// "error: " and the message; the main loop turns meanwhile.
inline std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* out = static_cast<Result*>(data);
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error)) {
                char* text = jsc_value_to_string(value);
                out->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else if (error) {
                out->text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            out->done = true;
        },
        &result);
    runMainLoopUntil([&] { return result.done; }, std::chrono::seconds(10));
    return result.text;
}

} // namespace tarnwick::test
