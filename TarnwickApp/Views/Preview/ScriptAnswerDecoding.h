#pragma once
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickCore/Script/ScriptValue.h"

#include <glib.h>

#include <functional>
#include <memory>

namespace tarnwick {

// Decodes a script's answer and hands the outcome to `done` on the main loop. A small answer
// is decoded at once; a large one (a fence over a whole page can answer megabytes) on a worker,
// so the window keeps drawing meanwhile.
template <typename Outcome>
void decodeScriptAnswer(ScriptResult value, std::function<Outcome(const ScriptResult&)> decode,
                        std::function<void(Outcome)> done) {
    constexpr size_t largeAnswer = 64 * 1024;
    if (!value || value->text.size() < largeAnswer) {
        done(decode(value));
        return;
    }
    GMainContext* context = g_main_context_ref_thread_default();
    BackgroundTask::run(
        context, [value = std::move(value), decode = std::move(decode)]() { return decode(value); },
        [done = std::move(done)](Outcome outcome) { done(std::move(outcome)); });
    g_main_context_unref(context);
}

} // namespace tarnwick
