// Built into the application only. Its calls into the web engine land here, where each function
// finds the engine's own on first use; the engine is loaded at run time (see WebKitLibrary), so
// the program does not link against it. Each definition must match the engine's header, which
// the compiler checks. A function the code starts to call needs a line here, or the application
// will not link.
#include "TarnwickApp/Views/Preview/WebKitLibrary.h"

#include <webkit/webkit.h>

namespace {

// The initializer calls WebKitLibrary::loadAtRunTime with TARNWICK_WEBKIT_LIBRARY while the
// program's statics are set up. The comma operator throws away whatever that call gives back and
// stores true, so this works even if the call returns nothing. Nothing reads the flag: it exists
// only so the call runs, and [[maybe_unused]] keeps the compiler from warning about it.
[[maybe_unused]] const bool loadsAtRunTime = (tarnwick::WebKitLibrary::loadAtRunTime(TARNWICK_WEBKIT_LIBRARY), true);

} // namespace

// Each use defines an extern "C" function with the engine's own name. Because webkit.h already
// declares that name, a Result or Parameters that differs from the header will not compile, and
// decltype(&name) takes the pointer type from that declaration. The function-local static looks
// the symbol up by its stringized name only on the first call, and C++ makes that first
// initialization thread-safe. Later calls go straight through the cached pointer. Arguments must
// repeat the parameter names in order, inside parentheses, because the macro pastes them after
// engine as the call; for a void Result, returning the void call is allowed in C++.
#define TARNWICK_WEBKIT_FORWARD(Result, name, Parameters, Arguments)                                                \
    extern "C" Result name Parameters {                                                                            \
        static const auto engine = reinterpret_cast<decltype(&name)>(tarnwick::WebKitLibrary::function(#name)); \
        return engine Arguments;                                                                                   \
    }

// One line per engine function the application calls. For example,
// TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_null, (JSCValue* value), (value)) becomes a
// function jsc_value_is_null(JSCValue* value) that fetches "jsc_value_is_null" once and returns
// engine(value). A function with no parameters uses () for both lists, as
// webkit_network_error_quark and webkit_settings_get_all_features do. The _get_type functions are
// what the header's cast and type-check macros for those types call. This list includes the calls
// that SitePreviewScheme.cpp makes to serve the site scheme, and the feature-list calls in
// WebKitFeatureSwitch.cpp.
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_boolean, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_null, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_number, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_object, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_string, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_is_undefined, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_object_has_property, (JSCValue* value, const char* name), (value, name))
TARNWICK_WEBKIT_FORWARD(JSCValue*, jsc_value_object_get_property, (JSCValue* value, const char* name), (value, name))
TARNWICK_WEBKIT_FORWARD(gboolean, jsc_value_to_boolean, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(double, jsc_value_to_double, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(char*, jsc_value_to_string, (JSCValue* value), (value))
TARNWICK_WEBKIT_FORWARD(void, webkit_download_cancel, (WebKitDownload* download), (download))
TARNWICK_WEBKIT_FORWARD(WebKitWebView*, webkit_download_get_web_view, (WebKitDownload* download), (download))
TARNWICK_WEBKIT_FORWARD(GQuark, webkit_network_error_quark, (), ())
TARNWICK_WEBKIT_FORWARD(void, webkit_policy_decision_ignore, (WebKitPolicyDecision* decision), (decision))
TARNWICK_WEBKIT_FORWARD(void, webkit_policy_decision_use, (WebKitPolicyDecision* decision), (decision))
TARNWICK_WEBKIT_FORWARD(WebKitURIRequest*, webkit_response_policy_decision_get_request, (WebKitResponsePolicyDecision* decision), (decision))
TARNWICK_WEBKIT_FORWARD(GType, webkit_response_policy_decision_get_type, (), ())
TARNWICK_WEBKIT_FORWARD(gboolean, webkit_response_policy_decision_is_main_frame_main_resource, (WebKitResponsePolicyDecision* decision), (decision))
TARNWICK_WEBKIT_FORWARD(gboolean, webkit_response_policy_decision_is_mime_type_supported, (WebKitResponsePolicyDecision* decision), (decision))
TARNWICK_WEBKIT_FORWARD(void, webkit_security_manager_register_uri_scheme_as_cors_enabled, (WebKitSecurityManager* security_manager, const gchar* scheme), (security_manager, scheme))
TARNWICK_WEBKIT_FORWARD(void, webkit_security_manager_register_uri_scheme_as_secure, (WebKitSecurityManager* security_manager, const gchar* scheme), (security_manager, scheme))
TARNWICK_WEBKIT_FORWARD(const char*, webkit_feature_get_identifier, (WebKitFeature* feature), (feature))
TARNWICK_WEBKIT_FORWARD(WebKitFeature*, webkit_feature_list_get, (WebKitFeatureList* feature_list, gsize index), (feature_list, index))
TARNWICK_WEBKIT_FORWARD(gsize, webkit_feature_list_get_length, (WebKitFeatureList* feature_list), (feature_list))
TARNWICK_WEBKIT_FORWARD(void, webkit_feature_list_unref, (WebKitFeatureList* feature_list), (feature_list))
TARNWICK_WEBKIT_FORWARD(WebKitFeatureList*, webkit_settings_get_all_features, (), ())
TARNWICK_WEBKIT_FORWARD(void, webkit_settings_set_feature_enabled, (WebKitSettings* settings, WebKitFeature* feature, gboolean enabled), (settings, feature, enabled))
TARNWICK_WEBKIT_FORWARD(void, webkit_settings_set_enable_back_forward_navigation_gestures, (WebKitSettings* settings, gboolean enabled), (settings, enabled))
TARNWICK_WEBKIT_FORWARD(void, webkit_settings_set_enable_javascript, (WebKitSettings* settings, gboolean enabled), (settings, enabled))
TARNWICK_WEBKIT_FORWARD(void, webkit_settings_set_enable_page_cache, (WebKitSettings* settings, gboolean enabled), (settings, enabled))
TARNWICK_WEBKIT_FORWARD(const gchar*, webkit_uri_request_get_uri, (WebKitURIRequest* request), (request))
TARNWICK_WEBKIT_FORWARD(void, webkit_uri_scheme_request_finish_error, (WebKitURISchemeRequest* request, GError* error), (request, error))
TARNWICK_WEBKIT_FORWARD(void, webkit_uri_scheme_request_finish_with_response, (WebKitURISchemeRequest* request, WebKitURISchemeResponse* response), (request, response))
TARNWICK_WEBKIT_FORWARD(const gchar*, webkit_uri_scheme_request_get_uri, (WebKitURISchemeRequest* request), (request))
TARNWICK_WEBKIT_FORWARD(WebKitWebView*, webkit_uri_scheme_request_get_web_view, (WebKitURISchemeRequest* request), (request))
TARNWICK_WEBKIT_FORWARD(WebKitURISchemeResponse*, webkit_uri_scheme_response_new, (GInputStream* input_stream, gint64 stream_length), (input_stream, stream_length))
TARNWICK_WEBKIT_FORWARD(void, webkit_uri_scheme_response_set_content_type, (WebKitURISchemeResponse* response, const gchar* content_type), (response, content_type))
TARNWICK_WEBKIT_FORWARD(void, webkit_uri_scheme_response_set_http_headers, (WebKitURISchemeResponse* response, SoupMessageHeaders* headers), (response, headers))
TARNWICK_WEBKIT_FORWARD(void, webkit_uri_scheme_response_set_status, (WebKitURISchemeResponse* response, guint status_code, const gchar* reason_phrase), (response, status_code, reason_phrase))
TARNWICK_WEBKIT_FORWARD(void, webkit_user_content_manager_add_script, (WebKitUserContentManager* manager, WebKitUserScript* script), (manager, script))
TARNWICK_WEBKIT_FORWARD(void, webkit_user_content_manager_remove_script, (WebKitUserContentManager* manager, WebKitUserScript* script), (manager, script))
TARNWICK_WEBKIT_FORWARD(gboolean, webkit_user_content_manager_register_script_message_handler, (WebKitUserContentManager* manager, const char* name, const char* world_name), (manager, name, world_name))
TARNWICK_WEBKIT_FORWARD(void, webkit_user_content_manager_unregister_script_message_handler, (WebKitUserContentManager* manager, const gchar* name, const gchar* world_name), (manager, name, world_name))
TARNWICK_WEBKIT_FORWARD(WebKitUserScript*, webkit_user_script_new_for_world, (const gchar* source, WebKitUserContentInjectedFrames injected_frames, WebKitUserScriptInjectionTime injection_time, const gchar* world_name, const gchar* const* allow_list, const gchar* const* block_list), (source, injected_frames, injection_time, world_name, allow_list, block_list))
TARNWICK_WEBKIT_FORWARD(void, webkit_user_script_unref, (WebKitUserScript* user_script), (user_script))
TARNWICK_WEBKIT_FORWARD(WebKitSecurityManager*, webkit_web_context_get_security_manager, (WebKitWebContext* context), (context))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_context_register_uri_scheme, (WebKitWebContext* context, const gchar* scheme, WebKitURISchemeRequestCallback callback, gpointer user_data, GDestroyNotify user_data_destroy_func), (context, scheme, callback, user_data, user_data_destroy_func))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_call_async_javascript_function, (WebKitWebView* web_view, const char* body, gssize length, GVariant* arguments, const char* world_name, const char* source_uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data), (web_view, body, length, arguments, world_name, source_uri, cancellable, callback, user_data))
TARNWICK_WEBKIT_FORWARD(JSCValue*, webkit_web_view_call_async_javascript_function_finish, (WebKitWebView* web_view, GAsyncResult* result, GError** error), (web_view, result, error))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_evaluate_javascript, (WebKitWebView* web_view, const char* script, gssize length, const char* world_name, const char* source_uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data), (web_view, script, length, world_name, source_uri, cancellable, callback, user_data))
TARNWICK_WEBKIT_FORWARD(JSCValue*, webkit_web_view_evaluate_javascript_finish, (WebKitWebView* web_view, GAsyncResult* result, GError** error), (web_view, result, error))
TARNWICK_WEBKIT_FORWARD(WebKitWebContext*, webkit_web_view_get_context, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(WebKitNetworkSession*, webkit_web_view_get_network_session, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(WebKitSettings*, webkit_web_view_get_settings, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(GType, webkit_web_view_get_type, (), ())
TARNWICK_WEBKIT_FORWARD(const gchar*, webkit_web_view_get_uri, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(WebKitUserContentManager*, webkit_web_view_get_user_content_manager, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(gboolean, webkit_web_view_is_loading, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_load_html, (WebKitWebView* web_view, const gchar* content, const gchar* base_uri), (web_view, content, base_uri))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_load_uri, (WebKitWebView* web_view, const gchar* uri), (web_view, uri))
TARNWICK_WEBKIT_FORWARD(GtkWidget*, webkit_web_view_new, (), ())
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_reload, (WebKitWebView* web_view), (web_view))
TARNWICK_WEBKIT_FORWARD(void, webkit_web_view_stop_loading, (WebKitWebView* web_view), (web_view))
