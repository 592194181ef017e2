// The web contexts (one per data folder) with the bridge and asset schemes, and the scheme
// handlers: WebKit's request in, the shell's record out, and the shell's reply back to WebKit.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/scheme_body.hpp"

namespace vestral::gtk_backend {

namespace {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_content_type(const std::string& name) { return g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0; }

SchemeRequest read_request(WebKitURISchemeRequest* request, bool with_body) {
  SchemeRequest record;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  record.method = method != nullptr ? method : "GET";  // HTTP's own default
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) record.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter at;
    soup_message_headers_iter_init(&at, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&at, &name, &value)) record.headers.push_back(HttpHeader{name, value});
  }
  // Read only when a handler needs it: a Blob body faults inside the engine's reader, and a
  // request that is refused never gets that far.
  if (with_body) record.read_body = [request] { return read_scheme_body(request); };
  WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
  record.webview_label = label_of_web_view(web_view).value_or(std::string());
  if (web_view != nullptr) {
    if (const char* page = webkit_web_view_get_uri(web_view)) record.page_address = page;
  }
  return record;
}

void send_response(WebKitURISchemeRequest* request, const SchemeResponse& reply) {
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  // The page's script sees only the headers given here; set_content_type alone would not show.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HttpHeader& header : reply.headers) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    if (is_content_type(header.name)) {
      // The engine decides how to show a page by the response's own type: the media type alone.
      const std::string media(header.value.substr(0, header.value.find(';')));
      webkit_uri_scheme_response_set_content_type(response, media.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer) {
  run_callback([request] {
    const SchemeRequest record = read_request(request, true);
    if (std::optional<SchemeResponse> reply = shell_events::bridge_request(*state().core, record)) {
      send_response(request, *reply);
      return;
    }
    // No reply, but the request is ended: left open, the engine would keep it (and its body) for
    // as long as the process lives. The page sees a failed load and nothing else.
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "request dropped");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  });
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  run_callback([request] {
    // Assets are answered by address alone; their bodies are never read.
    const SchemeRequest record = read_request(request, false);
    send_response(request, shell_events::asset_request(*state().core, record));
  });
}

WebKitWebContext* make_web_context(const std::string& data_directory, bool ephemeral) {
  WebKitWebsiteDataManager* data = nullptr;
  if (ephemeral) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string cache = join_path(data_directory, "cache");
    data = webkit_website_data_manager_new("base-data-directory", data_directory.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
    // Local storage persists in the data folder by itself; cookies only with a file of their own.
    const std::string cookies = join_path(data_directory, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const std::string bridge(backend::kBridgeScheme);
  const std::string assets(backend::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, bridge.c_str(), on_bridge_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, assets.c_str(), on_asset_request, nullptr, nullptr);
  // Secure, so that https pages may reach both without a mixed-content block.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, bridge.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, assets.c_str());
  return context;
}

}  // namespace

void* web_context_for(const WindowRequest& request) {
  const bool ephemeral = request.spec->incognito;
  BackendState& backend = state();
  for (const WebContextSlot& slot : backend.web_contexts) {
    if (slot.ephemeral == ephemeral && (ephemeral || slot.data_directory == request.data_directory)) {
      return slot.context;
    }
  }
  WebKitWebContext* context = make_web_context(request.data_directory, ephemeral);
  backend.web_contexts.push_back(WebContextSlot{request.data_directory, ephemeral, context});
  return context;
}

}  // namespace vestral::gtk_backend
