// The least a preview can cost: a window with one WebKitWebView and WebKit's defaults, showing
// FOLDER/index.html from a custom scheme as the preview does (no-store, served from memory), and
// nothing else. compare-memory.sh measures its process tree beside the editors'.
//   tarnwick-bare-webview FOLDER
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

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
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new_take(contents, length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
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
