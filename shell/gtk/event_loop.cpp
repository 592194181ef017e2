// The GTK main loop on the process's first thread: opening the display, the first turn, the end
// of the run, and a fatal error carried from a callback back onto the loop's caller.
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "runtime/debug_quote.hpp"
#include "runtime/fatal.hpp"
#include "runtime/start.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace vestral {

namespace gtk_backend {

BackendState& state() {
  static BackendState backend;
  return backend;
}

void carry_failure(std::exception_ptr failure) {
  BackendState& backend = state();
  if (!backend.carried_failure) backend.carried_failure = std::move(failure);
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace gtk_backend

namespace {

using gtk_backend::state;

std::string runtime_debug(std::string_view variant, std::string_view text) {
  std::string debug(variant);
  debug += '(';
  append_debug_quoted(debug, text);
  debug += ')';
  return debug;
}

// Why gtk_init_check failed: it says nothing itself, and the only cause it has is the display.
std::string display_failure_text() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::string text = "cannot open the display";
  if (x11 != nullptr && *x11 != '\0') text.append(" DISPLAY=").append(x11);
  if (wayland != nullptr && *wayland != '\0') text.append(" WAYLAND_DISPLAY=").append(wayland);
  return text;
}

gboolean on_first_turn(gpointer) {
  gtk_backend::run_callback([] { shell_events::loop_started(*state().core); });
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace backend {

std::optional<ShellError> open_event_loop(ShellCore& core) {
  if (!on_first_thread()) {
    return ShellError::runtime(runtime_debug(
        "EventLoopOffFirstThread", "the event loop can only be created on the process's first thread"));
  }
  gtk_backend::BackendState& backend = state();
  if (!backend.toolkit_ready) {
    if (!gtk_init_check(nullptr, nullptr)) return ShellError::runtime(runtime_debug("GtkInit", display_failure_text()));
    backend.toolkit_ready = true;
  }
  backend.core = &core;
  return std::nullopt;
}

void show_error_dialog(std::string_view title, std::string_view text) {
  if (!state().toolkit_ready) return;
  const std::string title_text(title);
  const std::string body(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_text.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void drive_event_loop(ShellCore& core) {
  gtk_backend::BackendState& backend = state();
  backend.core = &core;
  if (!backend.exit_status && !backend.carried_failure) {
    g_idle_add(on_first_turn, nullptr);
    gtk_main();
  }
  if (backend.carried_failure) std::rethrow_exception(std::exchange(backend.carried_failure, nullptr));
  shell_events::exit_cleanup(core);
  end_process(backend.exit_status.value_or(0));
}

void request_exit(int status) {
  state().exit_status = status;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace backend

}  // namespace vestral
