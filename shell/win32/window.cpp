// Windows from a WindowRequest: the top-level window with the settings Win32 can express, its
// placement at the monitor's scale, its minimum and maximum sizes, the icon, the WebView2 web
// view that fills its client area, and the end of a window reported to the shell.
#include <windows.h>

#include <cstdint>
#include <string>

#include "lib/wide/utf16.hpp"
#include "runtime/io_error.hpp"
#include "shell/win32/webview_host.hpp"
#include "shell/win32/win32_backend.hpp"

namespace vestral {

namespace win32_backend {

namespace {

// Class name for every window of this backend; registration is attempted on each creation and an
// existing class counts as success.
constexpr wchar_t kWindowClass[] = L"VestralWindow";

// Per window, behind GWLP_USERDATA.
struct WindowData {
  std::string label;
  WindowPlacement placement;
  // Icons belong to the window and are destroyed at WM_NCDESTROY; they stay null when no icon is
  // given or `make_icon` fails.
  HICON big_icon = nullptr;
  HICON small_icon = nullptr;
  // Cleared by `backend::create_window` when the web view fails, so WM_DESTROY neither touches the
  // window list nor tells the shell.
  bool report_destroy = true;
};

DWORD window_style(const WindowSpec& spec) {
  // An undecorated window starts as a popup that keeps the system menu and the minimize and
  // maximize boxes, so the flags below can strip them in the same way for both kinds.
  DWORD style = spec.decorations ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  // A window that cannot be resized also loses its maximize box, since maximizing would resize it.
  if (!spec.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!spec.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!spec.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  if (spec.maximized) style |= WS_MAXIMIZE;
  // WS_CLIPCHILDREN keeps the parent from painting over its child windows.
  return style | WS_CLIPCHILDREN;
}

DWORD window_ex_style(const WindowSpec& spec) {
  DWORD style = WS_EX_APPWINDOW;
  if (spec.always_on_top) style |= WS_EX_TOPMOST;
  // WS_EX_APPWINDOW would force a taskbar button, so it is swapped for WS_EX_TOOLWINDOW.
  if (spec.skip_taskbar) style = (style & ~static_cast<DWORD>(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW;
  if (!spec.focusable) style |= WS_EX_NOACTIVATE;
  return style;
}

// AdjustWindowRectEx grows an empty rectangle by the frame the style adds, with no menu. For
// example, a result of {-8, -31, 8, 8} becomes the insets {8, 31, 8, 8}.
FrameInsets frame_of(DWORD style, DWORD ex_style) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  return FrameInsets{-frame.left, -frame.top, frame.right, frame.bottom};
}

// A 32-bit icon from RGBA rows: the colour as straight (not premultiplied) BGRA in a top-down
// DIB section, and an all-zero mask, since the alpha channel carries the shape.
HICON make_icon(const IconBitmap& bitmap) {
  // The byte count is computed in size_t. A 16×16 icon needs exactly 1024 bytes, and any other
  // length is refused.
  const std::size_t expected = static_cast<std::size_t>(bitmap.width) * bitmap.height * 4;
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > 4096 || bitmap.height > 4096 ||
      bitmap.pixels.size() != expected) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(bitmap.width);
  // A negative height makes the DIB top-down, so the first row of pixels is the top row.
  header.bV5Height = -static_cast<LONG>(bitmap.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks describe the BGRA order in which the loop below writes each pixel.
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                      nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // The loop swaps bytes 0 and 2 of each pixel, so RGBA {0x10, 0x20, 0x30, 0xff} is written as
  // {0x30, 0x20, 0x10, 0xff}.
  for (std::size_t i = 0; i < expected; i += 4) {
    out[i] = bitmap.pixels[i + 2];
    out[i + 1] = bitmap.pixels[i + 1];
    out[i + 2] = bitmap.pixels[i];
    out[i + 3] = bitmap.pixels[i + 3];
  }
  // A monochrome mask of the same size; CreateIconIndirect needs one even though the alpha carries
  // the shape.
  HBITMAP mask = ::CreateBitmap(static_cast<int>(bitmap.width), static_cast<int>(bitmap.height), 1, 1, nullptr);
  HICON icon = nullptr;
  if (mask != nullptr) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    icon = ::CreateIconIndirect(&info);  // copies both bitmaps
    ::DeleteObject(mask);
  }
  ::DeleteObject(colour);
  return icon;
}

// Gives null before WM_NCCREATE stores the pointer and after WM_NCDESTROY clears it, so every
// caller checks.
WindowData* data_of(HWND window) {
  return reinterpret_cast<WindowData*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The pointer passed as the last argument of CreateWindowExW arrives here. Storing it makes
    // the window's data reachable from later messages, and the break lets DefWindowProcW go on
    // with creation.
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO: {
      // Until the data is stored, the system's default tracking sizes stand. The limits are outer
      // sizes, because `place_window` adds the frame.
      if (const WindowData* data = data_of(window)) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const WindowPlacement& placement = data->placement;
        if (placement.min_width) info->ptMinTrackSize.x = *placement.min_width;
        if (placement.min_height) info->ptMinTrackSize.y = *placement.min_height;
        if (placement.max_width) info->ptMaxTrackSize.x = *placement.max_width;
        if (placement.max_height) info->ptMaxTrackSize.y = *placement.max_height;
        return 0;
      }
      break;
    }
    case WM_SIZE:
      // The web view is hidden while the window is minimized. It is refit only for a real size,
      // never for the minimized one.
      web_view_visibility(window, wparam != SIZE_MINIMIZED && ::IsWindowVisible(window));
      if (wparam != SIZE_MINIMIZED) web_view_fit(window);
      break;
    case WM_SHOWWINDOW:
      // wparam carries the new visibility; a window that becomes visible while minimized keeps its
      // web view hidden.
      web_view_visibility(window, wparam != FALSE && !::IsIconic(window));
      break;
    case WM_MOVE:
      web_view_moved(window);
      break;
    case WM_DPICHANGED: {
      // The system suggests the window's rectangle at the new scale; the web view follows the
      // client area that results.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      web_view_fit(window);
      return 0;
    }
    case WM_CLOSE:
      // The controller closes while its parent window still exists.
      close_web_view(window);
      break;
    case WM_DESTROY: {
      close_web_view(window);
      WindowData* data = data_of(window);
      if (data != nullptr && data->report_destroy) {
        const std::string label = data->label;
        // The slot leaves the window list before the shell hears of the destruction, so the
        // shell's handler no longer finds this window. The label is copied first so the callback
        // does not read it from the window's data.
        std::erase_if(state().windows, [window](const WindowSlot& slot) { return slot.window == window; });
        run_callback([&label] { shell_events::window_destroyed(*state().core, label); });
      }
      // Returns without DefWindowProcW.
      return 0;
    }
    // This is the last message a window receives. The pointer is cleared before the data is freed,
    // so nothing later can reach freed memory. The delete pairs with the allocation in
    // `create_native_window`.
    case WM_NCDESTROY: {
      WindowData* data = data_of(window);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (data != nullptr) {
        if (data->big_icon != nullptr) ::DestroyIcon(data->big_icon);
        if (data->small_icon != nullptr) ::DestroyIcon(data->small_icon);
        delete data;
      }
      break;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

bool register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // The whole window repaints when either dimension changes; the background uses the usual
  // system-colour-plus-one brush value.
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &window_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::wstring widen(std::string_view text) { return wide::from_utf8(text); }
std::string narrow_utf8(std::wstring_view text) { return wide::to_utf8(text); }

// For example, 144 dots per inch gives a scale of 1.5.
double primary_monitor_scale() {
  // The process declares no awareness of display scaling, so the system reports (and
  // scales for) 96 dots per inch unless that changes; this asks rather than assumes.
  HDC screen = ::GetDC(nullptr);
  // Without a screen device context the scale falls back to 96 dots per inch, and a non-positive
  // reading gives 1.0.
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

void* create_native_window(const WindowSpec& spec, const IconBitmap* icon) {
  if (!register_window_class()) return nullptr;
  const DWORD style = window_style(spec);
  const DWORD ex_style = window_ex_style(spec);

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The origin always lies on the primary monitor; MONITOR_DEFAULTTOPRIMARY covers the case where
  // no monitor is found.
  HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary == nullptr || !::GetMonitorInfoW(primary, &monitor)) {
    // If the monitor's work area cannot be read, the whole primary screen stands in for it.
    monitor.rcWork = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  const PixelRect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};

  // The data is allocated before the window exists and reaches it through WM_NCCREATE; from then
  // on the window frees it at WM_NCDESTROY.
  auto* data = new WindowData{spec.label, place_window(spec, work, primary_monitor_scale(), frame_of(style, ex_style))};
  const WindowPlacement& placement = data->placement;
  const std::wstring title = widen(spec.title);
  // CW_USEDEFAULT lets the system choose the position when the placement has none.
  HWND window = ::CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, placement.x.value_or(CW_USEDEFAULT),
                                  placement.y.value_or(CW_USEDEFAULT), placement.width, placement.height, nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), data);
  if (window == nullptr) {
    // WM_NCDESTROY may have run and released data already, when creation failed late.
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_CANNOT_MAKE);
    return nullptr;
  }
  if (!spec.closable) {
    // Greying SC_CLOSE in the system menu also disables the caption's close button.
    if (HMENU menu = ::GetSystemMenu(window, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (icon != nullptr) {
    // Two handles are made from the same pixels, one for each WM_SETICON slot, so each can be
    // destroyed on its own at WM_NCDESTROY.
    data->big_icon = make_icon(*icon);
    data->small_icon = make_icon(*icon);
    if (data->big_icon != nullptr) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(data->big_icon));
    if (data->small_icon != nullptr) {
      ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(data->small_icon));
    }
  }
  return window;
}

}  // namespace win32_backend

namespace backend {

std::expected<void, std::string> create_window(ShellCore&, const WindowRequest& request) {
  using namespace win32_backend;
  // A window needs the open event loop, whose hidden target window marks it as running.
  if (state().target_window == nullptr) return std::unexpected(std::string("the event loop is not open"));
  HWND window = static_cast<HWND>(create_native_window(*request.spec, request.icon));
  if (window == nullptr) return std::unexpected(IoError::last_os_error().display_text());

  if (std::expected<void, std::string> started = start_web_view(window, request); !started) {
    // The window was never shown, and goes again without telling the shell, which is about to
    // stop on the error.
    if (WindowData* data = data_of(window)) data->report_destroy = false;
    ::DestroyWindow(window);
    return started;
  }
  // Only a window whose web view started is recorded under its label.
  state().windows.push_back(WindowSlot{request.spec->label, window});
  return {};
}

}  // namespace backend

}  // namespace vestral
