// The Win32 event loop on the process's first thread: the hidden target window, the wait
// thread, raw input, the message loop with the shell's hook, the end of the run, and a fatal
// error carried from a window procedure back onto the loop's caller.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/win32_backend.hpp"

namespace vestral {

namespace win32_backend {

namespace {

constexpr wchar_t kTargetClass[] = L"VestralEventTarget";
constexpr UINT kFirstTurn = WM_APP + 1;
constexpr UINT kWake = WM_APP + 2;

// The wait thread: sleeps until a deadline that the loop sets, then wakes the loop. With no
// timed wait pending it only sleeps; this program sets none, but the loop's timed waits need it.
class WaitThread {
 public:
  void start(HWND target) {
    target_ = target;
    auto started = start_native_thread(ThreadSettings{"event loop wait", std::nullopt}, [this] { run(); });
    if (started) thread_.emplace(std::move(*started));
  }

  void wake_at(std::chrono::steady_clock::time_point deadline) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      deadline_ = deadline;
    }
    changed_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      if (!deadline_) {
        changed_.wait(guard);
        continue;
      }
      if (changed_.wait_until(guard, *deadline_) == std::cv_status::timeout) {
        deadline_.reset();
        ::PostMessageW(target_, kWake, 0, 0);
      }
    }
  }

  HWND target_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<NativeThread> thread_;  // never joined: it lives as long as the process
};

WaitThread& wait_thread() {
  static WaitThread* const thread = new WaitThread();  // never destroyed: the thread may still use it
  return *thread;
}

LRESULT CALLBACK target_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kFirstTurn:
      run_callback([] { shell_events::loop_started(*state().core); });
      return 0;
    case kWake:
      return 0;
    case WM_INPUT_DEVICE_CHANGE:
      return 0;
    default:
      // WM_INPUT too: the default procedure releases what the system keeps for it.
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

ShellError last_os_failure() {
  return ShellError::runtime({RuntimeCause::Kind::Os, IoError::last_os_error().display_text()});
}

std::expected<void, ShellError> create_target_window() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW target_class{};
  target_class.cbSize = sizeof target_class;
  target_class.lpfnWndProc = &target_procedure;
  target_class.hInstance = instance;
  target_class.lpszClassName = kTargetClass;
  if (::RegisterClassExW(&target_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(last_os_failure());
  }
  HWND target = ::CreateWindowExW(0, kTargetClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (target == nullptr) return std::unexpected(last_os_failure());
  state().target_window = target;
  return {};
}

void register_raw_input(HWND target, DeviceEventFilter filter) {
  const RawInputFlags chosen = raw_input_flags(filter);
  RAWINPUTDEVICE devices[2]{};
  devices[0].usUsagePage = 1;  // generic desktop
  devices[0].usUsage = 2;      // mouse
  devices[1].usUsagePage = 1;
  devices[1].usUsage = 6;      // keyboard
  for (RAWINPUTDEVICE& device : devices) {
    device.dwFlags = chosen.flags;
    device.hwndTarget = chosen.with_target ? target : nullptr;
  }
  // A registration the system refuses only costs the device events.
  ::RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
}

}  // namespace

namespace {

// GetMessageW returns once the wake message is posted; the loop then sees why it should end.
void wake_loop() {
  if (HWND target = static_cast<HWND>(state().target_window)) ::PostMessageW(target, kWake, 0, 0);
}

}  // namespace

BackendState& state() {
  static BackendState backend{.loop_exit = LoopExit(&wake_loop)};
  return backend;
}

RawInputFlags raw_input_flags(DeviceEventFilter filter) {
  switch (filter) {
    case DeviceEventFilter::Never: return {RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, true};
    case DeviceEventFilter::Always: return {RIDEV_REMOVE, false};
    case DeviceEventFilter::Unfocused:
    default: return {RIDEV_DEVNOTIFY, true};
  }
}

}  // namespace win32_backend

namespace backend {

using win32_backend::state;

const BackendFacts& facts() {
  // WebView2 serves the shell's schemes at http://<scheme>.localhost.
  static constexpr BackendFacts kFacts{.app_address = "http://vestral.localhost", .schemes_on_localhost = true,
                                       .bridge_roads = kWebView2Roads};
  return kFacts;
}

std::expected<void, ShellError> open_event_loop(ShellCore& core, const LoopOptions& options) {
  if (!options.run_anywhere && !on_first_thread()) {
    return std::unexpected(ShellError::runtime(RuntimeCause::off_first_thread()));
  }
  win32_backend::BackendState& backend = state();
  if (backend.target_window == nullptr) {
    if (auto made = win32_backend::create_target_window(); !made) return made;
    win32_backend::wait_thread().start(static_cast<HWND>(backend.target_window));
  }
  // Per-monitor scaling before any window exists, so that the web view is drawn where its window
  // is and WM_DPICHANGED reaches the windows. Refused only by systems that predate it.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The apartment and the runtime's whereabouts, once, before any web view.
  if (auto prepared = win32_backend::prepare_web_views(); !prepared) return prepared;
  win32_backend::register_raw_input(static_cast<HWND>(backend.target_window), options.device_event_filter);
  backend.core = &core;
  return {};
}

void evaluate_script(std::string_view webview_label, std::string script) {
  win32_backend::run_script_in_web_view(webview_label, script);
}

void show_error_dialog(std::string_view title, std::string_view text) {
  const std::wstring wide_title = win32_backend::widen(title);
  const std::wstring wide_text = win32_backend::widen(text);
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR);
}

void drive_event_loop(ShellCore& core) {
  win32_backend::BackendState& backend = state();
  backend.core = &core;
  const MessageHook* hook = core.app != nullptr ? &core.app->message_hook : nullptr;
  if (!backend.loop_exit.ending()) {
    ::PostMessageW(static_cast<HWND>(backend.target_window), win32_backend::kFirstTurn, 0, 0);
    MSG message;
    for (;;) {
      const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) break;  // WM_QUIT
      if (got == -1) halt_with_message("GetMessageW failed", IoError::last_os_error());
      if (hook == nullptr || !hook->translate(&message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      if (backend.loop_exit.ending()) break;
    }
  }
  // Every window is gone by now (or the run is failing): the runtime's objects go before the end.
  win32_backend::release_web_views();
  backend.loop_exit.finish(core);
}

void request_exit(int status) { state().loop_exit.request(status); }

}  // namespace backend

}  // namespace vestral
