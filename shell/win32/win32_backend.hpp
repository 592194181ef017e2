// What the Win32 backend's files share: the shell it calls back, the hidden target window,
// the windows by label, the runtime's answer, and a fatal error carried out of a window
// procedure. Windows handles travel as void* (the comment at each names the real type), so
// no Windows header is included here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/backend.hpp"
#include "shell/loop_exit.hpp"
#include "shell/shell_core.hpp"
#include "shell/window_placement.hpp"

namespace vestral::win32_backend {

struct WindowSlot {
  std::string label;
  void* window;  // HWND
};

struct BackendState {
  ShellCore* core = nullptr;
  void* target_window = nullptr;                // HWND, message-only
  std::vector<WindowSlot> windows;
  LoopExit loop_exit;                           // an error carried out of a window procedure, or the status
};

BackendState& state();

// Runs the body of a window procedure (see LoopExit::run_callback); the loop wakes and raises a
// carried error again once the message has been dispatched.
template <class Body>
void run_callback(Body&& body) noexcept {
  state().loop_exit.run_callback(state().core, std::forward<Body>(body));
}

// The flags RegisterRawInputDevices gets for the device-event filter (RIDEV_*), and whether
// the registration names the target window (a removal names none).
struct RawInputFlags {
  unsigned long flags;
  bool with_target;
};
RawInputFlags raw_input_flags(DeviceEventFilter filter);

// A top-level window from its settings, hidden until its web view stands, with the icon when one
// is given (HWND, or null with the system's error in GetLastError).
void* create_native_window(const WindowSpec& spec, const IconBitmap* icon);

// UTF-8 to UTF-16 for the system's W functions, and back.
std::wstring widen(std::string_view text);
std::string narrow_utf8(std::wstring_view text);

// The scale of the primary monitor (1.0 at 96 dots per inch).
double primary_monitor_scale();

}  // namespace vestral::win32_backend
