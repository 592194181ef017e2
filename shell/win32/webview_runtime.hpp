// The question the web view's loader answers before any web view exists: which WebView2
// Runtime would a web view of this process get, and where is its DLL? Asked the way the loader
// documents it: its WEBVIEW2_* variables and policy keys first, then the release channels'
// EdgeUpdate keys, which name each installed runtime's versioned folder. The lookups are
// parameters so that every rule can be tried without a real system.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vestral::win32_backend {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RuntimeLookups {
  // An environment variable; absent when unset.
  std::function<std::optional<std::wstring>(std::wstring_view name)> environment;
  // A string value under HKLM or HKCU (subkey relative to the root, in the registry's 32-bit
  // view, where the updater writes); absent when missing.
  std::function<std::optional<std::wstring>(RegistryRoot root, std::wstring_view subkey, std::wstring_view value)>
      registry;
  // The file version of the runtime DLL at that path, as "a.b.c.d"; absent when it has none.
  std::function<std::optional<std::wstring>(std::wstring_view path)> file_version;
  // Whether a file exists at that path.
  std::function<bool(std::wstring_view path)> file_exists;
  // The executable's file name ("vestral.exe"), which policy values are named after, and its
  // folder, against which a relative runtime folder is resolved.
  std::wstring executable_name;
  std::wstring executable_folder;
};

// The oldest runtime whose interfaces match the declarations this host uses.
inline constexpr std::string_view kMinimumRuntimeVersion = "86.0.616.0";

enum class RuntimeKind { Installed, FixedFolder };

struct RuntimeLocation {
  RuntimeKind kind;
  std::wstring folder;    // the versioned runtime folder
  std::wstring library;   // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;    // "120.0.2210.91", with " beta", " dev" or " canary" for a preview channel
};

// No runtime at all, or only ones older than the minimum (the newest of them).
struct RuntimeMissing {
  std::optional<std::string> too_old;
};

std::variant<RuntimeLocation, RuntimeMissing> find_webview_runtime(const RuntimeLookups& lookups);

// The version of the runtime a web view would use, or absent when there is none.
std::optional<std::string> installed_webview_runtime(const RuntimeLookups& lookups);

// A setting of the loader: the variable when it is set and not empty, else the policy value
// (machine, then user) named after the executable, else (where allowed) the one named "*".
std::optional<std::wstring> loader_setting(const RuntimeLookups& lookups, std::wstring_view variable,
                                           std::wstring_view policy, bool any_application = true);

// "a.b.c.d" as four numbers; absent when it is not that.
std::optional<std::array<unsigned long, 4>> parse_runtime_version(std::wstring_view text);

// The lookups against this process's environment and the system's registry and files.
RuntimeLookups system_runtime_lookups();

}  // namespace vestral::win32_backend
