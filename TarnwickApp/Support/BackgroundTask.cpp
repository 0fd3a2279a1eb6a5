/*
 * Queues a job on a main context as a one-shot idle source that owns a heap copy of the job.
 */
#include "TarnwickApp/Support/BackgroundTask.h"

namespace tarnwick {

void BackgroundTask::post(GMainContext* context, std::function<void()> job, int priority) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // One run, then the source is removed and its destroy notify deletes the job.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
}

} // namespace tarnwick
