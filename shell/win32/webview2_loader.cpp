// The loader's part of starting a web view, done by the host itself: the folder and arguments it
// would pass, our options object, and the runtime DLL's entry point.
#include "shell/win32/webview2_loader.hpp"

#include <cstdio>

#include "shell/win32/win32_backend.hpp"

namespace vestral::win32_backend {

namespace {

using webview2::ICoreWebView2EnvironmentOptions;

// Holds the values the runtime reads through the options interface: the browser arguments and
// target version come from the constructor, the language starts empty and single sign-on starts
// FALSE, and each put replaces the stored value.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring target)
      : arguments_(std::move(arguments)), target_(std::move(target)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return task_copy(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return store(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return task_copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return task_copy(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(target_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    // A null out-pointer gets E_POINTER and nothing is written.
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // An [in] string lives only for the call: keep a copy.
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    // A null string is kept as an empty one, so a later get returns an empty string rather than
    // failing.
    field = value != nullptr ? value : L"";
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

// Formats the code as 0x plus eight upper-case hex digits, which is ten characters and the
// terminator, so the sixteen-character buffer always suffices. The cast to unsigned long keeps a
// negative HRESULT such as E_FAIL printing as 0x80004005 instead of with a sign.
std::string hresult_text(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::string StartFailure::text() const { return step + " failed with HRESULT " + hresult_text(code); }

// The environment variable still comes before the executable's policy. A value found either way is
// returned exactly as given, without the slash conversion below.
std::expected<std::wstring, std::string> user_data_folder(std::string_view data_directory,
                                                          const RuntimeLookups& lookups) {
  // A policy may name the folder for this executable only, never for every application.
  if (auto given = loader_setting(lookups, L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false)) return *given;
  // Reached only when no variable or policy names a folder, so an empty shell folder is an error
  // only then.
  if (data_directory.empty()) {
    return std::unexpected(std::string("the web view's data folder is unknown: no local application-data folder"));
  }
  // Forward slashes become backslashes, so "C:/Users/x/AppData" becomes "C:\Users\x\AppData".
  std::wstring folder = widen(data_directory);
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  return folder;
}

std::wstring additional_browser_arguments(const std::optional<std::string>& window_arguments,
                                          const RuntimeLookups& lookups) {
  // Absent window arguments and empty ones both start the list empty.
  std::wstring arguments = window_arguments ? widen(*window_arguments) : std::wstring();
  if (auto extra = loader_setting(lookups, L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments")) {
    // The blank goes in only between two non-empty parts: "--a" and "--b" give "--a --b", while no
    // window arguments give just "--b".
    if (!arguments.empty()) arguments.push_back(L' ');
    arguments += *extra;
  }
  return arguments;
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring additional_arguments,
                                                                std::wstring target_version) {
  // The ComPtr takes over the new object with adopt.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(additional_arguments), std::move(target_version)));
}

std::expected<void, StartFailure> start_environment(
    const RuntimeLocation& runtime, const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for the DLL's own
  // dependencies in the DLL's folder.
  HMODULE library = ::LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    return std::unexpected(StartFailure{"loading the WebView2 Runtime's DLL", HRESULT_FROM_WIN32(::GetLastError())});
  }
  auto entry = reinterpret_cast<webview2::CreateEnvironmentEntry>(
      reinterpret_cast<void*>(::GetProcAddress(library, webview2::kCreateEnvironmentExport)));
  if (entry == nullptr) {
    // The error code is read before FreeLibrary, which could replace the thread's last error.
    const HRESULT code = HRESULT_FROM_WIN32(::GetLastError());
    ::FreeLibrary(library);
    return std::unexpected(StartFailure{"finding the WebView2 Runtime's entry point", code});
  }
  // Maps the lookup's own RuntimeKind onto the value the runtime's entry point expects.
  const webview2::RuntimeKind kind =
      runtime.kind == RuntimeKind::FixedFolder ? webview2::kRuntimeFixedFolder : webview2::kRuntimeInstalled;
  // A success here means only that the runtime accepted the request; the environment itself, or
  // its failure, arrives later through the handler.
  const HRESULT created = entry(true, kind, user_data_folder.c_str(), options, handler);
  if (FAILED(created)) return std::unexpected(StartFailure{"creating the WebView2 environment", created});
  return {};
}

}  // namespace vestral::win32_backend
