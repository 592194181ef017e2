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
std::string message_text(JSCValue* value) {
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  return message;
}

// The answer goes back as the post's own reply, so it reaches the frame that posted and nothing
// runs in any other frame. No answer (a wrong key): the engine replies undefined by itself.
gboolean on_channel_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  run_callback([value, reply, data] {
    const std::string& label = *static_cast<const std::string*>(data);
    const std::string message = message_text(value);
    std::string page;
    if (auto* web_view = static_cast<WebKitWebView*>(find_web_view(label))) {
      if (const char* address = webkit_web_view_get_uri(web_view)) page = address;
    }
    if (std::optional<std::string> answer = shell_events::channel_message_reply(*state().core, label, page, message)) {
      JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), answer->c_str());
      webkit_script_message_reply_return_value(reply, text);
      g_object_unref(text);
    }
  });
  return TRUE;
}

// F5 and Ctrl+R reload the page, as in the system's own web view; also from the engine's error
// page, where nothing else would.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  const GdkModifierType modifiers =
      static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  const bool reload = (event->keyval == GDK_KEY_F5 && modifiers == 0) ||
                      ((event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK);
  if (!reload) return FALSE;
  webkit_web_view_reload(WEBKIT_WEB_VIEW(widget));
  return TRUE;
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
  const std::string signal = "script-message-with-reply-received::" + channel;
  g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_channel_message), new std::string(request.spec->label),
                        free_label, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  // Before the engine's own handler, so that the page cannot keep these keys from reloading.
  g_signal_connect(web_view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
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
