// What the GTK backend's files share: the shell it calls back, the web views by label, the web
// contexts by data folder, and a fatal error carried out of a toolkit callback. Toolkit objects
// travel as void* (the comment at each names the real type), so no toolkit header is included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/backend.hpp"
#include "shell/loop_exit.hpp"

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
  LoopExit loop_exit;                   // an error carried out of a callback, or the exit status
};

BackendState& state();

// Runs the body of a toolkit callback (see LoopExit::run_callback).
template <class Body>
void run_callback(Body&& body) noexcept {
  state().loop_exit.run_callback(state().core, std::forward<Body>(body));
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
