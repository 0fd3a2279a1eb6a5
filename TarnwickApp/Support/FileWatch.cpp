#include "TarnwickApp/Support/FileWatch.h"

#include <gio/gio.h>

namespace tarnwick {

FileWatch::FileWatch(const std::filesystem::path& file, std::function<void()> changed) : changed_(std::move(changed)) {
    GFile* location = g_file_new_for_path(file.c_str());
    // Moves are reported as such, so a file renamed over this one is an event for it too.
    monitor_ = g_file_monitor_file(location, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(location);
    if (!monitor_) return;
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                         auto* watch = static_cast<FileWatch*>(self);
                         if (watch->changed_) watch->changed_();
                     }),
                     this);
}

FileWatch::~FileWatch() {
    if (!monitor_) return;
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
}

} // namespace tarnwick
