// The GTK main loop on the process's first thread: opening the display, the first turn, the end
// of the run, and a fatal error carried from a callback back onto the loop's caller.
#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "runtime/start.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace vestral {

namespace gtk_backend {

namespace {

void leave_main_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

BackendState& state() {
  static BackendState backend{.loop_exit = LoopExit(&leave_main_loop)};
  return backend;
}

}  // namespace gtk_backend

namespace {

using gtk_backend::state;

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

const BackendFacts& facts() {
  // WebKitGTK serves the schemes under their own names; a <scheme>.localhost host is whatever
  // listens on loopback, not the shell.
  static constexpr BackendFacts kFacts{.app_address = "vestral://localhost", .schemes_on_localhost = false,
                                       .bridge_roads = kWebKitRoads};
  return kFacts;
}

std::expected<void, ShellError> open_event_loop(ShellCore& core, const LoopOptions& options) {
  if (!options.run_anywhere && !on_first_thread()) {
    return std::unexpected(ShellError::runtime(RuntimeCause::off_first_thread()));
  }
  gtk_backend::BackendState& backend = state();
  if (!backend.toolkit_ready) {
    if (!gtk_init_check(nullptr, nullptr)) {
      return std::unexpected(ShellError::runtime({RuntimeCause::Kind::GtkInit, display_failure_text()}));
    }
    backend.toolkit_ready = true;
  }
  // Raw device events are an X11/Wayland matter GTK does not expose: the filter has nothing to
  // choose here.
  backend.core = &core;
  return {};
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
  if (!backend.loop_exit.ending()) {
    g_idle_add(on_first_turn, nullptr);
    gtk_main();
  }
  backend.loop_exit.finish(core);
}

void request_exit(int status) { state().loop_exit.request(status); }

}  // namespace backend

}  // namespace vestral
