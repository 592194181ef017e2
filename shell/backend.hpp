// The seam between the portable shell and the one window backend compiled in (shell/gtk/ on Linux,
// shell/win32/ on Windows, a recording null backend in the tests). The shell decides; a backend
// only converts between the toolkit's objects and these records. No toolkit type appears here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/window_icon.hpp"
#include "context/window_spec.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_error.hpp"

namespace vestral {

class ShellCore;

struct HttpHeader {
  std::string name;
  std::string value;
};

// A request to one of the shell's schemes, as the backend read it from the web view.
struct SchemeRequest {
  std::string method;
  std::string uri;                           // as the web view gave it, still percent-encoded
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
  // When set, the body is read through this instead, and only once a handler needs it: deciding
  // a request never touches the body. Absent result: the engine could not give it.
  std::function<std::optional<std::vector<std::uint8_t>>()> read_body;
  std::string webview_label;                 // the requesting web view ("" when it is unknown)
  std::optional<std::string> page_address;   // the web view's top-level address, as the engine reports it
};

struct SchemeResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
};

// Everything the backend needs to make one window and its web view.
struct WindowRequest {
  const WindowSpec* spec;                    // sizes, flags, title, label
  std::string start_address;                 // loaded unchanged
  const IconBitmap* icon;                    // null when absent
  std::vector<std::string> page_scripts;     // run at document start in every frame, in order
  std::string data_directory;                // web-view data folder (cookies, storage, cache)
};

// Which raw device events reach the shell: always, only while a window of the program has the
// focus, or never.
enum class DeviceEventFilter { Always, Unfocused, Never };

// What the compiled-in web view does in its own way, stated by its backend.
struct BackendFacts {
  // Where the asset scheme serves the application's pages.
  std::string_view app_address;
  // Whether the web view serves each of the shell's schemes at http://<scheme>.localhost, which
  // makes such hosts the shell's own.
  bool schemes_on_localhost;
  // The roads the page bridge takes to reach the shell.
  BridgeRoads bridge_roads;
};

// The builder's settings that the event loop is opened with.
struct LoopOptions {
  bool run_anywhere = false;
  DeviceEventFilter device_event_filter = DeviceEventFilter::Unfocused;
};

namespace backend {

// Scheme names the backend registers on every web view.
inline constexpr std::string_view kBridgeScheme = "ipc";
inline constexpr std::string_view kAssetScheme = "vestral";
// Name of the page's script message handler (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kMessageChannel = "ipc";

// What the compiled-in web view does in its own way (see BackendFacts).
const BackendFacts& facts();

// Binds the event loop to the calling thread. Fails (kind Runtime) off the process's first
// thread unless run_anywhere is set, or when the toolkit cannot start (no display).
[[nodiscard]] std::expected<void, ShellError> open_event_loop(ShellCore& core, const LoopOptions& options);

// Creates a window and its web view; the error text when that fails.
[[nodiscard]] std::expected<void, std::string> create_window(ShellCore& core, const WindowRequest& request);

// Runs a script in the main frame of the web view with that label (dropped when it is gone).
void evaluate_script(std::string_view webview_label, std::string script);

// A modal error dialog with one button; returns when it is dismissed.
void show_error_dialog(std::string_view title, std::string_view text);

// Runs the loop until the shell asks to exit; then the shell's exit clean-up runs and the
// process ends with the status. A fatal error inside a toolkit callback is carried out of the
// loop and raised again here.
[[noreturn]] void drive_event_loop(ShellCore& core);

// Leaves the loop at its next turn with this exit status.
void request_exit(int status);

}  // namespace backend

// What the backend calls back into the shell (implemented in shell/, on the loop's thread).
namespace shell_events {

void loop_started(ShellCore& core);        // first turn: create the windows, prepare assets, setup
std::optional<SchemeResponse> bridge_request(ShellCore& core, const SchemeRequest& request);  // none: no reply
SchemeResponse asset_request(ShellCore& core, const SchemeRequest& request);
// A message posted to the message channel; the script to run in that page in reply, if any.
std::optional<std::string> channel_message(ShellCore& core, std::string_view webview_label,
                                           std::string_view page_address, std::string_view message);
void window_destroyed(ShellCore& core, std::string_view label);  // the last one asks to exit
void exit_cleanup(ShellCore& core);

}  // namespace shell_events

}  // namespace vestral
