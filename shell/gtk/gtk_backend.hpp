// What the GTK backend's files share: the shell it calls back, the web views by label, the web
// contexts by data folder, and a fatal error carried out of a toolkit callback. Toolkit objects
// travel as void* (the comment at each names the real type), so no toolkit header is included.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"

namespace vestral::gtk_backend {

struct WebViewSlot {
  std::string label;
  void* web_view;  // WebKitWebView*, owned by its window
};

struct WebContextSlot {
  std::string data_directory;
  bool ephemeral;
  void* context;  // WebKitWebContext*, kept until the process ends
};

struct BackendState {
  ShellCore* core = nullptr;
  bool toolkit_ready = false;
  std::vector<WebContextSlot> web_contexts;
  std::vector<WebViewSlot> web_views;
  std::exception_ptr carried_failure;   // the first error that left a callback
  std::optional<int> exit_status;       // set by request_exit
};

BackendState& state();

// Keeps an error that left a toolkit callback and leaves the loop; drive_event_loop raises it again.
void carry_failure(std::exception_ptr failure);

// Runs the body of a toolkit callback. Nothing may unwind into the toolkit's C frames, so any
// exception (a fatal error's unwind above all) is carried out of the loop instead. Once one is
// carried, later callbacks do nothing: the process is on its way out.
template <class Body>
void run_callback(Body&& body) noexcept {
  if (state().carried_failure || state().core == nullptr) return;
  try {
    body();
  } catch (...) {
    carry_failure(std::current_exception());
  }
}

// The web view with that label, or null (WebKitWebView*).
void* find_web_view(std::string_view label);
// The label of a web view; absent for one the backend does not know (web_view: WebKitWebView*).
std::optional<std::string> label_of_web_view(const void* web_view);

// The web context for a window's data folder, made with both schemes on first use
// (returns WebKitWebContext*).
void* web_context_for(const WindowRequest& request);

// A web view for the window's request, its page scripts and message channel in place, not yet
// loading (returns WebKitWebView*, floating, for the window to take).
void* make_web_view(const WindowRequest& request, void* web_context /* WebKitWebContext* */);

}  // namespace vestral::gtk_backend
