// Starting the WebView2 Runtime without the SDK's loader: the user data folder and the browser
// arguments as the loader would pass them, the options object the runtime reads them from, and
// the call of the runtime DLL's entry point. Private to this backend's .cpp files.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/com_object.hpp"
#include "shell/win32/webview2_abi.hpp"
#include "shell/win32/webview_runtime.hpp"

namespace vestral::win32_backend {

// The runtime version our declarations were written against, which the options object reports.
inline constexpr std::wstring_view kTargetRuntimeVersion = L"86.0.622.22";

// A runtime call that failed while a web view was being set up: what was asked, and the code.
struct StartFailure {
  std::string step;
  HRESULT code;
  // "<step> failed with HRESULT 0x80004005"
  std::string text() const;
};

// The web view's data folder: WEBVIEW2_USER_DATA_FOLDER (or its policy for this executable)
// when set, else the shell's folder, written with backslashes. An empty folder is an error.
std::expected<std::wstring, std::string> user_data_folder(std::string_view data_directory,
                                                          const RuntimeLookups& lookups);

// The window's own browser arguments, then WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (or its
// policy) after a blank: the loader appends the variable rather than replacing the value.
std::wstring additional_browser_arguments(const std::optional<std::string>& window_arguments,
                                          const RuntimeLookups& lookups);

// The options object handed to the runtime: it answers only the first options interface, and
// every string it returns is a fresh CoTaskMemAlloc copy.
ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring additional_arguments,
                                                                          std::wstring target_version);

// Loads the runtime's DLL and calls its entry point; the handler then runs from the message loop.
// The DLL stays loaded for the rest of the process.
std::expected<void, StartFailure> start_environment(
    const RuntimeLocation& runtime, const std::wstring& user_data_folder,
    webview2::ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace vestral::win32_backend
