#pragma once
#include "Tests/Support/TestSupport.h"

#include <webkit/webkit.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::test {

// Runs a script in the page of a real web view and gives back its value as text, or
// "error: " and the message; the main loop turns meanwhile. An answer that comes after the wait
// is dropped: the slot it writes to outlives the call.
inline std::string evaluate(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> slot(static_cast<std::shared_ptr<Result>*>(data));
            auto& out = **slot;
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error)) {
                char* text = jsc_value_to_string(value);
                out.text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else if (error) {
                out.text = std::string("error: ") + error->message;
                g_error_free(error);
            }
            out.done = true;
        },
        new std::shared_ptr<Result>(result));
    runMainLoopUntil([&] { return result->done; }, std::chrono::seconds(60));
    return result->text;
}

// Runs a function body (which may await) in the page of a real web view and gives back the JSON
// text of its value, "error: " and the message, or "timed out" (with a failure added); the main
// loop turns meanwhile. An answer that comes after the wait is dropped.
inline std::string evaluateFunctionBody(WebKitWebView* view, const std::string& body) {
    auto result = std::make_shared<std::optional<std::string>>();
    std::string wrapped = "return (async () => { " + body + " })().then(value => JSON.stringify(value));";
    auto* slot = new std::shared_ptr<std::optional<std::string>>(result);
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* object, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::optional<std::string>>> slot(
                static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), res, &error);
            if (error) {
                **slot = std::string("error: ") + error->message;
                g_error_free(error);
                return;
            }
            char* text = jsc_value_to_string(value);
            **slot = text ? text : "";
            g_free(text);
            g_object_unref(value);
        },
        slot);
    EXPECT_TRUE(runMainLoopUntil([&] { return result->has_value(); }, std::chrono::seconds(60))) << body;
    return result->value_or("timed out");
}

} // namespace tarnwick::test
