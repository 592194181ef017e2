// The question the web view's loader answers before any web view exists: which WebView2
// Runtime would a web view of this process get? Asked the way the loader documents it: its
// WEBVIEW2_* variables and policy keys first, then the channels' EdgeUpdate client keys.
// The lookups are parameters so that every rule can be tried without a real system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vestral::win32_backend {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RuntimeLookups {
  // An environment variable; absent when unset.
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment;
  // A string value under HKLM or HKCU (subkey relative to the root); absent when missing.
  std::function<std::optional<std::wstring>(RegistryRoot root, std::wstring_view subkey, std::wstring_view value)>
      registry;
  // The file version of msedgewebview2.exe in that folder, as "a.b.c.d"; absent when none.
  std::function<std::optional<std::wstring>(std::wstring_view folder)> folder_version;
  // The executable's file name ("vestral.exe"), which policy values are named after.
  std::wstring executable_name;
};

// The version of the runtime a web view would use ("120.0.2210.91", with " beta", " dev" or
// " canary" for a preview channel), or absent when there is none.
std::optional<std::string> installed_webview_runtime(const RuntimeLookups& lookups);

// The lookups against this process's environment and the system's registry and files.
RuntimeLookups system_runtime_lookups();

}  // namespace vestral::win32_backend
