// A backend without a display: it records every call the shell makes and lets a test decide
// what each call answers and what happens while the loop "runs".
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/shell_core.hpp"

namespace vestral::null_backend {

struct RecordedWindow {
  std::string label;
  std::string start_address;
  bool has_icon = false;
  std::vector<std::string> page_scripts;
  std::string data_directory;
};

struct Recorder {
  std::vector<std::string> calls;                    // "open_event_loop", "create_window main", ...
  std::vector<RecordedWindow> windows;
  std::vector<std::pair<std::string, std::string>> scripts;   // (web view, script)
  std::optional<int> exit_status;

  std::optional<LoopOptions> loop_options;           // what open_event_loop was given

  std::expected<void, ShellError> open_result;       // what open_event_loop answers
  std::expected<void, std::string> create_result;    // what create_window answers
  // What the loop does before it is left; by default its first turn.
  std::function<void(ShellCore&)> on_drive = [](ShellCore& core) { shell_events::loop_started(core); };
};

// Thrown by drive_event_loop once on_drive is done, so run() can be left in a test.
struct LoopLeft {};

Recorder& recorder();
void reset();

}  // namespace vestral::null_backend
