// Web views: made with the page scripts and the message channel, known by label, and running
// the shell's scripts in their pages.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/gtk_backend.hpp"

namespace vestral {

namespace gtk_backend {

namespace {

void free_label(gpointer label, GClosure*) { delete static_cast<std::string*>(label); }

// The text a page posted: a string as it is, anything else as JSON.
std::string message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  return message;
}

void on_channel_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  run_callback([result, data] {
    const std::string& label = *static_cast<const std::string*>(data);
    const std::string message = message_text(result);
    std::string page;
    if (auto* web_view = static_cast<WebKitWebView*>(find_web_view(label))) {
      if (const char* address = webkit_web_view_get_uri(web_view)) page = address;
    }
    if (std::optional<std::string> reply = shell_events::channel_message(*state().core, label, page, message)) {
      backend::evaluate_script(label, std::move(*reply));
    }
  });
}

}  // namespace

void* find_web_view(std::string_view label) {
  for (const WebViewSlot& slot : state().web_views) {
    if (slot.label == label) return slot.web_view;
  }
  return nullptr;
}

std::optional<std::string> label_of_web_view(const void* web_view) {
  if (web_view == nullptr) return std::nullopt;
  for (const WebViewSlot& slot : state().web_views) {
    if (slot.web_view == web_view) return slot.label;
  }
  return std::nullopt;
}

void* make_web_view(const WindowRequest& request, void* web_context) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : request.page_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // Connected before the name is registered, so that no early message is missed.
  const std::string channel(backend::kMessageChannel);
  const std::string signal = "script-message-received::" + channel;
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_channel_message), new std::string(request.spec->label),
                        free_label, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, channel.c_str());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return web_view;
}

}  // namespace gtk_backend

namespace backend {

void evaluate_script(std::string_view webview_label, std::string script) {
  auto* web_view = static_cast<WebKitWebView*>(gtk_backend::find_web_view(webview_label));
  if (web_view == nullptr) return;
  webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace backend

}  // namespace vestral
