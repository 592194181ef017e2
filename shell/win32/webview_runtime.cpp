// Finding the installed WebView2 Runtime as its loader does. A folder named by the
// environment or by policy is final (a fixed-version runtime); otherwise the release
// channels are searched, stable first unless the preference reverses the order, among those
// that WEBVIEW2_RELEASE_CHANNELS allows, each in its per-machine and per-user client keys.
#include "shell/win32/webview_runtime.hpp"

#include <windows.h>

#include <array>
#include <vector>

namespace vestral::win32_backend {
namespace {

constexpr std::wstring_view kPolicyKey = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

struct Channel {
  std::wstring_view client_id;
  std::string_view suffix;
};

// In the loader's numbering: 0 stable (the WebView2 Runtime), 1 beta, 2 dev, 3 canary.
constexpr std::array<Channel, 4> kChannels{{
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", ""},
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", " beta"},
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", " dev"},
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", " canary"},
}};

// Where a channel's installed version ("pv") is kept: per machine (the 32-bit view on 64-bit
// Windows, then the native view), then per user.
struct ClientKey {
  RegistryRoot root;
  std::wstring_view prefix;
};
constexpr std::array<ClientKey, 3> kClientKeys{{
    {RegistryRoot::LocalMachine, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
    {RegistryRoot::CurrentUser, L"Software\\Microsoft\\EdgeUpdate\\Clients\\"},
}};

std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool usable_version(const std::optional<std::wstring>& version) {
  return version && !version->empty() && *version != L"0.0.0.0";
}

// A setting from the environment, else from policy (machine, then user) under the value
// named after the executable, else under "*".
std::optional<std::wstring> setting(const RuntimeLookups& lookups, std::wstring_view variable,
                                    std::wstring_view policy) {
  if (auto value = lookups.environment(variable); value && !value->empty()) return value;
  const std::wstring key = std::wstring(kPolicyKey) + std::wstring(policy);
  for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    for (const std::wstring_view name : {std::wstring_view(lookups.executable_name), std::wstring_view(L"*")}) {
      if (name.empty()) continue;
      if (auto value = lookups.registry(root, key, name); value && !value->empty()) return value;
    }
  }
  return std::nullopt;
}

// "0,2" → channels 0 and 2; absent or unreadable → every channel.
std::array<bool, 4> allowed_channels(const std::optional<std::wstring>& list) {
  if (!list) return {true, true, true, true};
  std::array<bool, 4> allowed{};
  bool any = false;
  std::wstring item;
  const auto take = [&] {
    std::size_t first = item.find_first_not_of(L' ');
    std::size_t last = item.find_last_not_of(L' ');
    if (first != std::wstring::npos && first == last && item[first] >= L'0' && item[first] <= L'3') {
      allowed[static_cast<std::size_t>(item[first] - L'0')] = true;
      any = true;
    }
    item.clear();
  };
  for (wchar_t c : *list) {
    if (c == L',') {
      take();
    } else {
      item.push_back(c);
    }
  }
  take();
  if (!any) return {true, true, true, true};
  return allowed;
}

}  // namespace

std::optional<std::string> installed_webview_runtime(const RuntimeLookups& lookups) {
  if (auto folder = setting(lookups, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder")) {
    auto version = lookups.folder_version(*folder);
    if (!usable_version(version)) return std::nullopt;
    return narrow(*version);
  }
  const std::array<bool, 4> allowed =
      allowed_channels(setting(lookups, L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels"));
  const std::optional<std::wstring> preference =
      setting(lookups, L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference");
  const bool reversed = preference && *preference == L"1";
  for (std::size_t step = 0; step < kChannels.size(); ++step) {
    const std::size_t index = reversed ? kChannels.size() - 1 - step : step;
    if (!allowed[index]) continue;
    for (const ClientKey& key : kClientKeys) {
      const std::wstring subkey = std::wstring(key.prefix) + std::wstring(kChannels[index].client_id);
      if (auto version = lookups.registry(key.root, subkey, L"pv"); usable_version(version)) {
        return narrow(*version) + std::string(kChannels[index].suffix);
      }
    }
  }
  return std::nullopt;
}

RuntimeLookups system_runtime_lookups() {
  RuntimeLookups lookups;
  lookups.environment = [](std::wstring_view name) -> std::optional<std::wstring> {
    const std::wstring key(name);
    const DWORD needed = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    if (length == 0 || length >= needed) return std::nullopt;
    value.resize(length);
    return value;
  };
  lookups.registry = [](RegistryRoot root, std::wstring_view subkey,
                        std::wstring_view value) -> std::optional<std::wstring> {
    HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring key(subkey);
    const std::wstring name(value);
    DWORD size = 0;
    if (::RegGetValueW(base, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
      return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(base, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  };
  lookups.folder_version = [](std::wstring_view folder) -> std::optional<std::wstring> {
    std::wstring path(folder);
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path.push_back(L'\\');
    path += L"msedgewebview2.exe";
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
      return std::nullopt;
    }
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(fixed->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS));
  };
  wchar_t module[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  if (length != 0 && length < MAX_PATH) {
    std::wstring_view path(module, length);
    const std::size_t slash = path.find_last_of(L"\\/");
    lookups.executable_name = std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
  }
  return lookups;
}

}  // namespace vestral::win32_backend
