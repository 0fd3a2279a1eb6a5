#include "TarnwickApp/Views/Preview/SitePreviewScheme.h"

#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"

#include <gio/gunixinputstream.h>
#include <webkit/webkit.h>

#include <string>
#include <unordered_map>

namespace tarnwick {

namespace {

// Main thread only, like every WebKit call.
std::unordered_map<WebKitWebView*, std::shared_ptr<const SitePreviewSchemeHandler>>& routes() {
    static std::unordered_map<WebKitWebView*, std::shared_ptr<const SitePreviewSchemeHandler>> table;
    return table;
}

const std::string& schemeName() {
    static const std::string name(SitePreviewURL::scheme);
    return name;
}

void finish(WebKitURISchemeRequest* request, SitePreviewResponse response) {
    if (response.kind == SitePreviewResponse::Kind::readFailure) {
        GError* error = g_error_new_literal(G_IO_ERROR, g_io_error_from_errno(response.failureErrno),
                                            response.failureDescription.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }

    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (response.stream) {
        // A large file: WebKit reads it from the descriptor, off this thread, and closes it.
        stream = g_unix_input_stream_new(std::exchange(*response.stream, -1), TRUE);
        length = static_cast<gint64>(response.streamLength);
    } else {
        // The bytes go to WebKit without a copy: the stream owns the body from here on.
        auto* body = new std::string(std::move(response.body));
        length = static_cast<gint64>(body->size());
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer data) { delete static_cast<std::string*>(data); }, body);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    std::string contentType = response.contentType();
    webkit_uri_scheme_response_set_content_type(answer, contentType.c_str());
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.statusCode), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", contentType.c_str());
    // The preview shows the folder as it is now: after a save, a reload must not reuse an
    // older copy of a stylesheet or script from WebKit's caches.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto found = routes().find(view);
    if (found == routes().end() || !found->second) {
        // A view this application made without a preview: nothing is open for it.
        finish(request, SitePreviewResponse::error(404, "No site is open", uri ? uri : ""));
        return;
    }
    // Hold the handler for the call even if the view detaches meanwhile.
    auto handler = found->second;
    finish(request, handler->respond(uri ? uri : ""));
}

void registerScheme(WebKitWebContext* context) {
    static const char* const key = "tarnwick-site-scheme-registered";
    if (g_object_get_data(G_OBJECT(context), key)) return;
    g_object_set_data(G_OBJECT(context), key, GINT_TO_POINTER(1));
    webkit_web_context_register_uri_scheme(context, schemeName().c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, schemeName().c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, schemeName().c_str());
}

} // namespace

void SitePreviewScheme::attach(WebKitWebView* webView, std::shared_ptr<const SitePreviewSchemeHandler> handler) {
    registerScheme(webkit_web_view_get_context(webView));
    routes()[webView] = std::move(handler);
}

void SitePreviewScheme::detach(WebKitWebView* webView) { routes().erase(webView); }

} // namespace tarnwick
