// The Win32 backend: a real window from the main window's settings at the monitor's scale,
// raw-input flags, and the web-view runtime query's rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "context/window_icon.hpp"
#include "shell/win32/webview_runtime.hpp"
#include "shell/win32/win32_backend.hpp"
#include "tests/windows/fake_system.hpp"

namespace {

using namespace vestral;
using namespace vestral::win32_backend;
using vestral::testing_support::FakeSystem;

// Builds the spec the window test checks against. Its width, height and minimums are logical units
// that the test scales by the primary monitor's factor, so changing a number here changes every
// expected pixel size below.
WindowSpec main_window() {
  WindowSpec spec{.label = "main",
                  .url = AppPage{LocalPath{"index.html", false}},
                  .center = true,
                  .width = 1180.0,
                  .height = 820.0,
                  .min_width = 390.0,
                  .min_height = 640.0,
                  .title = "VESTRAL"};
  return spec;
}

// Creates a real window through the backend and checks it from the Win32 side: client size,
// centring, minimum tracking size, title, visibility and the big icon's bitmap.
TEST(Window, MainWindowFromItsSettings) {
  const WindowSpec spec = main_window();
  // The icon must decode before the window is made, because create_native_window is handed a
  // pointer into this optional.
  const std::optional<IconBitmap> icon = icon_group_to_bitmap();
  ASSERT_TRUE(icon.has_value());
  HWND window = static_cast<HWND>(create_native_window(spec, &*icon));
  ASSERT_NE(window, nullptr) << ::GetLastError();
  const double scale = primary_monitor_scale();

  RECT client{};
  ::GetClientRect(window, &client);
  // Adding 0.5 before the int cast rounds to the nearest pixel. At scale 1.25 the width is 1180 *
  // 1.25 = 1475. A minimum of 390 at scale 1.75 is 682.5, which plus 0.5 casts to 683.
  EXPECT_EQ(client.right - client.left, static_cast<int>(1180 * scale + 0.5));
  EXPECT_EQ(client.bottom - client.top, static_cast<int>(820 * scale + 0.5));

  RECT outer{};
  ::GetWindowRect(window, &outer);
  // cbSize, the first member, must hold the structure's size before GetMonitorInfoW fills the
  // rest.
  MONITORINFO monitor{sizeof(MONITORINFO)};
  ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // Centring is judged against the work area, not the full monitor. The two gaps may differ by one
  // pixel because an odd leftover cannot be halved: 101 spare pixels split as 50 and 51.
  EXPECT_LE(std::abs((outer.left - work.left) - (work.right - outer.right)), 1);
  EXPECT_LE(std::abs((outer.top - work.top) - (work.bottom - outer.bottom)), 1);

  MINMAXINFO limits{};
  ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // Growing an empty rectangle by the window's own style and extended style gives the size of the
  // non-client border and caption. FALSE says there is no menu.
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)));
  // The minimum track size is an outer size, so it is the rounded, scaled client minimum plus that
  // frame.
  EXPECT_EQ(limits.ptMinTrackSize.x, static_cast<int>(390 * scale + 0.5) + (frame.right - frame.left));
  EXPECT_EQ(limits.ptMinTrackSize.y, static_cast<int>(640 * scale + 0.5) + (frame.bottom - frame.top));

  wchar_t title[32] = {};
  ::GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"VESTRAL");
  EXPECT_FALSE(::IsWindowVisible(window));

  HICON big = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(big, nullptr);
  ICONINFO info{};
  // GetIconInfo hands back its own copies of the colour and mask bitmaps. That is why both are
  // deleted before the window is destroyed.
  ASSERT_TRUE(::GetIconInfo(big, &info));
  BITMAP colour{};
  ::GetObjectW(info.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  ::DestroyWindow(window);
}

// Each filter maps to RAWINPUTDEVICE flags plus whether a target window is set. Never adds
// RIDEV_INPUTSINK, so input also arrives while the window is in the background. Always unregisters
// with RIDEV_REMOVE, which Win32 requires with no target window.
TEST(RawInput, FlagsFollowTheDeviceEventFilter) {
  EXPECT_EQ(raw_input_flags(DeviceEventFilter::Unfocused).flags, static_cast<unsigned long>(RIDEV_DEVNOTIFY));
  EXPECT_TRUE(raw_input_flags(DeviceEventFilter::Unfocused).with_target);
  EXPECT_EQ(raw_input_flags(DeviceEventFilter::Never).flags,
            static_cast<unsigned long>(RIDEV_DEVNOTIFY | RIDEV_INPUTSINK));
  EXPECT_EQ(raw_input_flags(DeviceEventFilter::Always).flags, static_cast<unsigned long>(RIDEV_REMOVE));
  EXPECT_FALSE(raw_input_flags(DeviceEventFilter::Always).with_target);
}


// Registry values are written as hive|key|value name, the form FakeSystem looks up. The
// machine-wide key sits under the WOW6432Node path of the 32-bit registry view.
const std::wstring kStableMachine =
    L"HKLM|SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}|EBWebView";
const std::wstring kStableUser =
    L"HKCU|Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}|EBWebView";
const std::wstring kCanaryUser =
    L"HKCU|Software\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}|EBWebView";
// A folder counts as a runtime only when this DLL exists below it, which FakeSystem answers from
// its file map.
constexpr std::wstring_view kDll = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::wstring dll_in(std::wstring_view folder) { return std::wstring(folder) + std::wstring(kDll); }

// Each FakeSystem holds environment variables, registry values and files. In these cases a
// registry-found runtime's version is its folder's last name, with any trailing backslash dropped.
// A folder named by the environment or by policy takes the text stored with its DLL instead. A
// canary result ends in " canary".
TEST(WebviewRuntime, QueryFollowsTheLoadersRules) {
  const std::wstring v120 = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
  const std::wstring v119 = L"C:\\users\\me\\EdgeWebView\\119.0.1.2";
  const std::wstring v85 = L"C:\\old\\85.0.564.68";
  const std::wstring v130 = L"C:\\canary\\130.0.1.1";
  struct Case {
    const char* what;
    FakeSystem system;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing installed", {}, std::nullopt},
      {"per machine", {{}, {{kStableMachine, v120}}, {{dll_in(v120), L""}}}, "120.0.2210.91"},
      {"per user, with a trailing backslash", {{}, {{kStableUser, v119 + L"\\"}}, {{dll_in(v119), L""}}}, "119.0.1.2"},
      {"a folder without the DLL counts as none", {{}, {{kStableUser, v119}}, {}}, std::nullopt},
      {"a folder that names no version counts as none",
       {{}, {{kStableUser, L"C:\\x\\current"}}, {{dll_in(L"C:\\x\\current"), L""}}}, std::nullopt},
      {"older than the minimum counts as none", {{}, {{kStableUser, v85}}, {{dll_in(v85), L""}}}, std::nullopt},
      {"stable before canary",
       {{}, {{kStableUser, v119}, {kCanaryUser, v130}}, {{dll_in(v119), L""}, {dll_in(v130), L""}}}, "119.0.1.2"},
      {"a stable runtime that is too old gives way to canary",
       {{}, {{kStableUser, v85}, {kCanaryUser, v130}}, {{dll_in(v85), L""}, {dll_in(v130), L""}}}, "130.0.1.1 canary"},
      {"preference reverses the channels",
       {{{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
        {{kStableUser, v119}, {kCanaryUser, v130}},
        {{dll_in(v119), L""}, {dll_in(v130), L""}}},
       "130.0.1.1 canary"},
      {"allowed channels limit the search",
       {{{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}}, {{kStableUser, v119}}, {{dll_in(v119), L""}}}, std::nullopt},
      {"a runtime folder is final",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\runtime"}},
        {{kStableUser, v119}},
        {{dll_in(v119), L""}, {dll_in(L"D:\\runtime"), L"118.0.5.6"}}},
       "118.0.5.6"},
      {"a relative runtime folder is below the executable's",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"wv2\\"}}, {}, {{dll_in(L"C:\\apps\\vestral\\wv2"), L"118.0.5.6"}}},
       "118.0.5.6"},
      {"a runtime folder without a runtime gives none",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\empty"}}, {{kStableUser, v119}}, {{dll_in(v119), L""}}},
       std::nullopt},
      {"a fixed runtime older than the minimum gives none",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\old"}}, {}, {{dll_in(L"D:\\old"), L"85.0.1.1"}}},
       std::nullopt},
      {"the Edge browser's folder is no runtime",
       {{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\Edge\\Application\\120.0.1.1"}},
        {},
        {{dll_in(L"C:\\Edge\\Application\\120.0.1.1"), L"120.0.1.1"}}},
       std::nullopt},
      {"policy names the folder for this executable",
       {{},
        {{L"HKLM|Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder|vestral.exe", L"D:\\wv"}},
        {{dll_in(L"D:\\wv"), L"117.1.1.1"}}},
       "117.1.1.1"},
  };
  // SCOPED_TRACE labels a failure with the case's description, and EXPECT_EQ lets the remaining
  // cases still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(installed_webview_runtime(c.system.lookups()), c.expected);
  }
}

// find_webview_runtime returns either a location or RuntimeMissing. RuntimeMissing's too_old keeps
// the version of a runtime that was found but rejected for its age.
TEST(WebviewRuntime, WhatIsMissingSaysWhenOnlyAnOldRuntimeWasFound) {
  const FakeSystem old{{}, {{kStableUser, L"C:\\old\\85.0.564.68"}}, {{dll_in(L"C:\\old\\85.0.564.68"), L""}}};
  auto found = find_webview_runtime(old.lookups());
  ASSERT_TRUE(std::holds_alternative<RuntimeMissing>(found));
  EXPECT_EQ(std::get<RuntimeMissing>(found).too_old, "85.0.564.68");

  const FakeSystem current{{}, {{kStableUser, L"C:\\wv\\130.0.2849.39"}}, {{dll_in(L"C:\\wv\\130.0.2849.39"), L""}}};
  found = find_webview_runtime(current.lookups());
  ASSERT_TRUE(std::holds_alternative<RuntimeLocation>(found));
  const RuntimeLocation& location = std::get<RuntimeLocation>(found);
  EXPECT_EQ(location.kind, RuntimeKind::Installed);
  EXPECT_EQ(location.folder, L"C:\\wv\\130.0.2849.39");
  EXPECT_EQ(location.library, L"C:\\wv\\130.0.2849.39\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

// Queries the real registry, environment and files of the machine the tests run on.
TEST(WebviewRuntime, ThisSystemHasNone) {
  // Wine ships no WebView2 Runtime.
  EXPECT_EQ(installed_webview_runtime(system_runtime_lookups()), std::nullopt);
}

}  // namespace
