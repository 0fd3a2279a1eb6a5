// The least a preview can cost: a window with one WebKitWebView and WebKit's defaults, showing
// FOLDER/index.html from a custom scheme as the preview does (no-store, served from memory), and
// nothing else. compare-memory.sh measures its process tree beside the editors'.
//   tarnwick-bare-webview FOLDER
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "Benchmarks/Window/SchemePageResponse.h"

#include <string>

namespace {

std::string folder;

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((folder + path).c_str(), &contents, &length, nullptr)) {
        tarnwick::bench::finishWithNotFound(request);
        return;
    }
    tarnwick::bench::finishWithPage(request, g_bytes_new_take(contents, length));
}

void activate(GtkApplication* application, gpointer) {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
    GtkWidget* view = webkit_web_view_new();
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_register_uri_scheme(context, "bare-site", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare-site");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-site");
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare-site://site/index.html");
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        g_printerr("usage: tarnwick-bare-webview FOLDER\n");
        return 2;
    }
    folder = argv[1];
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
    char* arguments[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, arguments);
    g_object_unref(application);
    return status;
}
