// The WebView2 web view of each window: COM on the loop's thread, the runtime found before any
// window, the environment shared by the windows, one controller per window in its client area,
// and the shell's scripts, schemes and message channel wired into it. Windows travel as void*
// (HWND) so that no Windows header is needed here.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/backend.hpp"
#include "shell/shell_error.hpp"

namespace vestral::win32_backend {

// Enters the single-threaded apartment on the calling thread and finds the runtime; done once,
// when the event loop opens.
[[nodiscard]] std::expected<void, ShellError> prepare_web_views();

// Starts the web view of a window that is still hidden; it shows the window once the page is on
// its way. The error text when it cannot start at all (after the "Error" dialog when there is no
// usable runtime). Failures of the runtime later on end the process with a fatal error.
[[nodiscard]] std::expected<void, std::string> start_web_view(void* window, const WindowRequest& request);

// The window's client area changed (size, DPI): the controller follows.
void web_view_fit(void* window);
// The window moved on the screen.
void web_view_moved(void* window);
// The window was shown, hidden, minimised or restored: the web view is visible with it.
void web_view_visibility(void* window, bool visible);
// The window is about to be destroyed: its controller closes first.
void close_web_view(void* window);

// Runs a script in the page of the web view with that label; false when there is none.
bool run_script_in_web_view(std::string_view label, const std::string& script);

// End of the run: closes what is left, lets go of the runtime's objects, leaves the apartment.
void release_web_views();

}  // namespace vestral::win32_backend
