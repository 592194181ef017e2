// What the Win32 backend's files share: the shell it calls back, the hidden target window,
// the windows by label, the runtime's answer, and a fatal error carried out of a window
// procedure. Windows handles travel as void* (the comment at each names the real type), so
// no Windows header is included here.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/shell_core.hpp"

namespace vestral::win32_backend {

struct WindowSlot {
  std::string label;
  void* window;  // HWND
};

struct BackendState {
  ShellCore* core = nullptr;
  void* target_window = nullptr;                // HWND, message-only
  std::optional<std::string> runtime_version;   // the installed web-view runtime, if any
  bool raw_input_registered = false;
  std::vector<WindowSlot> windows;
  std::exception_ptr carried_failure;           // the first error that left a window procedure
  std::optional<int> exit_status;               // set by request_exit
};

BackendState& state();

// Keeps an error that left a window procedure and wakes the loop, which raises it again
// once the message has been dispatched.
void carry_failure(std::exception_ptr failure);

// Runs the body of a window procedure. Nothing may unwind into the system's frames, so any
// exception is carried out of the loop instead; once one is carried, later calls do nothing.
template <class Body>
void run_callback(Body&& body) noexcept {
  if (state().carried_failure || state().core == nullptr) return;
  try {
    body();
  } catch (...) {
    carry_failure(std::current_exception());
  }
}

// The flags RegisterRawInputDevices gets for the device-event filter (RIDEV_*), and whether
// the registration names the target window (a removal names none).
struct RawInputFlags {
  unsigned long flags;
  bool with_target;
};
RawInputFlags raw_input_flags(DeviceEventFilter filter);

// Where a window goes and how big it is, in physical pixels, from its settings, the
// monitor's work area, the monitor's scale and the frame the window's style adds.
struct Rect {
  int left, top, right, bottom;
};
struct FrameInsets {
  int left, top, right, bottom;
};
struct WindowPlacement {
  int x, y, width, height;                       // outer rectangle
  std::optional<int> min_width, min_height;      // outer sizes, for WM_GETMINMAXINFO
  std::optional<int> max_width, max_height;
};
WindowPlacement place_window(const WindowSpec& spec, Rect work_area, double scale, FrameInsets frame);

// A top-level window from its settings, hidden until its web view stands, with the icon when one
// is given (HWND, or null with the system's error in GetLastError).
void* create_native_window(const WindowSpec& spec, const IconBitmap* icon);

// UTF-8 to UTF-16 for the system's W functions.
std::wstring widen(std::string_view text);

// The scale of the primary monitor (1.0 at 96 dots per inch).
double primary_monitor_scale();

}  // namespace vestral::win32_backend
