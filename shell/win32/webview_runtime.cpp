// Finding the WebView2 Runtime as its loader does. A folder named by the environment or by
// policy is final (a fixed-version runtime); otherwise the release channels are searched,
// stable first unless the preference reverses the order, among those that
// WEBVIEW2_RELEASE_CHANNELS allows, each per machine and then per user. A channel's
// ClientState key names the versioned folder itself; its version is that folder's name.
#include "shell/win32/webview_runtime.hpp"

#include <windows.h>

#include <array>
#include <vector>

namespace vestral::win32_backend {
namespace {

// Ends in a backslash so that a policy name can be appended directly to form the key.
constexpr std::wstring_view kPolicyKey = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
// Starts with a backslash, so the folder it is appended to must have no trailing separator;
// callers trim the folder before appending it.
constexpr std::wstring_view kLibraryBelowFolder = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// client_id is the name of the channel's subkey under each ClientState prefix; suffix is appended
// to the reported version.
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

// Where a channel's install is recorded: per machine (the 32-bit view on 64-bit Windows, then
// the native view), then per user.
struct ClientKey {
  RegistryRoot root;
  // Ends in a backslash so that a channel's client id can be appended directly.
  std::wstring_view prefix;
};
constexpr std::array<ClientKey, 3> kClientStateKeys{{
    {RegistryRoot::LocalMachine, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\"},
    {RegistryRoot::CurrentUser, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\"},
}};

// Keeps each character below 0x80 and turns every other one into '?'; a version made only of
// digits and dots passes through unchanged.
std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

bool at_least_minimum(const std::array<unsigned long, 4>& version) {
  const auto minimum = parse_runtime_version(std::wstring(kMinimumRuntimeVersion.begin(), kMinimumRuntimeVersion.end()));
  return version >= *minimum;
}

// Never shortens a path below three characters, so "C:\" keeps its root backslash, while "C:\rt\\"
// becomes "C:\rt".
std::wstring trim_trailing_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// An absolute folder as it is (a drive path or a UNC path); anything else below the
// executable's folder.
std::wstring resolve_folder(const RuntimeLookups& lookups, std::wstring folder) {
  // Only "X:\" or "X:/" counts as a drive path, so "C:rt" is treated as relative and joined. When
  // the executable's folder is unknown, a relative folder is kept unchanged.
  const bool drive = folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
  const bool unc = folder.starts_with(L"\\\\");
  if (!drive && !unc && !lookups.executable_folder.empty()) {
    std::wstring base = lookups.executable_folder;
    // back() is safe here because the empty case was ruled out above.
    if (base.back() != L'\\') base.push_back(L'\\');
    folder = base + folder;
  }
  return trim_trailing_separators(std::move(folder));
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
    // first == last means exactly one non-space character, so "1 2" or "12" in one item is
    // rejected.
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
  // Takes the item after the last comma, or the whole list when it has no comma.
  take();
  if (!any) return {true, true, true, true};
  return allowed;
}

// Gives RuntimeMissing with no version for an Edge browser folder or a missing DLL, and
// RuntimeMissing with the version when that version parses and is below the minimum. A version
// that is absent is reported empty, and one that does not parse is reported as read.
std::variant<RuntimeLocation, RuntimeMissing> fixed_folder_runtime(const RuntimeLookups& lookups,
                                                                   std::wstring given) {
  const std::wstring folder = resolve_folder(lookups, std::move(given));
  // The Edge browser's own folder is not a runtime; the loader refuses it.
  if (folder.find(L"\\Edge\\Application") != std::wstring::npos) return RuntimeMissing{};
  std::wstring library = folder + std::wstring(kLibraryBelowFolder);
  if (!lookups.file_exists(library)) return RuntimeMissing{};
  std::string version;
  if (std::optional<std::wstring> text = lookups.file_version(library)) {
    if (auto parsed = parse_runtime_version(*text); parsed && !at_least_minimum(*parsed)) {
      return RuntimeMissing{narrow(*text)};
    }
    version = narrow(*text);
  }
  return RuntimeLocation{RuntimeKind::FixedFolder, folder, std::move(library), std::move(version)};
}

}  // namespace

// Each part is digits only, and the check before each new digit caps a part at 9,999,999. Empty
// parts ("1..2"), a leading or trailing dot, a fifth part and fewer than four parts all give
// nullopt: "120.0.2210.91" gives {120,0,2210,91}, and "1.2.3" fails at the end.
std::optional<std::array<unsigned long, 4>> parse_runtime_version(std::wstring_view text) {
  std::array<unsigned long, 4> parts{};
  std::size_t part = 0;
  bool digits = false;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      if (parts[part] > 999'999) return std::nullopt;
      parts[part] = parts[part] * 10 + static_cast<unsigned long>(c - L'0');
      digits = true;
    } else if (c == L'.' && digits && part < 3) {
      ++part;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || !digits) return std::nullopt;
  return parts;
}

// The order is the variable, then HKLM under the executable's name, HKLM "*", HKCU under the name,
// and HKCU "*". Empty values are skipped, and an unknown executable name skips its named entries.
std::optional<std::wstring> loader_setting(const RuntimeLookups& lookups, std::wstring_view variable,
                                           std::wstring_view policy, bool any_application) {
  if (auto value = lookups.environment(variable); value && !value->empty()) return value;
  const std::wstring key = std::wstring(kPolicyKey) + std::wstring(policy);
  for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    for (const std::wstring_view name : {std::wstring_view(lookups.executable_name), std::wstring_view(L"*")}) {
      if (name.empty() || (name == L"*" && !any_application)) continue;
      if (auto value = lookups.registry(root, key, name); value && !value->empty()) return value;
    }
  }
  return std::nullopt;
}

std::variant<RuntimeLocation, RuntimeMissing> find_webview_runtime(const RuntimeLookups& lookups) {
  // A fixed folder setting ends the search: if it leads nowhere, the release channels are not
  // tried.
  if (auto folder = loader_setting(lookups, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder")) {
    return fixed_folder_runtime(lookups, std::move(*folder));
  }
  const std::array<bool, 4> allowed =
      allowed_channels(loader_setting(lookups, L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels"));
  const std::optional<std::wstring> preference =
      loader_setting(lookups, L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference");
  // Only the exact text "1" reverses the order to canary, dev, beta, stable; any other value keeps
  // stable first.
  const bool reversed = preference && *preference == L"1";
  // Keeps the first too-old version met in search order, for the caller to report.
  RuntimeMissing missing;
  for (std::size_t step = 0; step < kChannels.size(); ++step) {
    const std::size_t index = reversed ? kChannels.size() - 1 - step : step;
    if (!allowed[index]) continue;
    for (const ClientKey& key : kClientStateKeys) {
      const std::wstring subkey = std::wstring(key.prefix) + std::wstring(kChannels[index].client_id);
      // The EBWebView value holds the channel's versioned runtime folder.
      std::optional<std::wstring> folder = lookups.registry(key.root, subkey, L"EBWebView");
      if (!folder || folder->empty()) continue;
      *folder = trim_trailing_separators(std::move(*folder));
      const std::size_t slash = folder->find_last_of(L"\\/");
      // The folder's last component is its version: a path ending in "\120.0.2210.91\" is trimmed
      // and yields "120.0.2210.91".
      const std::wstring name = slash == std::wstring::npos ? *folder : folder->substr(slash + 1);
      const std::optional<std::array<unsigned long, 4>> version = parse_runtime_version(name);
      // A folder whose name is not a version is skipped, and the next key is tried.
      if (!version) continue;
      if (!at_least_minimum(*version)) {
        if (!missing.too_old) missing.too_old = narrow(name);
        continue;
      }
      std::wstring library = *folder + std::wstring(kLibraryBelowFolder);
      if (!lookups.file_exists(library)) continue;
      // A preview channel's version carries its suffix, as in "120.0.2210.91 beta".
      return RuntimeLocation{RuntimeKind::Installed, std::move(*folder), std::move(library),
                             narrow(name) + std::string(kChannels[index].suffix)};
    }
  }
  // Reached when no channel and key gave a usable runtime; too_old is set only if a too-old one
  // was seen.
  return missing;
}

// Drops the reason when no runtime is found, whether none exists or only too-old ones.
std::optional<std::string> installed_webview_runtime(const RuntimeLookups& lookups) {
  auto found = find_webview_runtime(lookups);
  if (const auto* location = std::get_if<RuntimeLocation>(&found)) return location->version;
  return std::nullopt;
}

RuntimeLookups system_runtime_lookups() {
  RuntimeLookups lookups;
  lookups.environment = [](std::wstring_view name) -> std::optional<std::wstring> {
    const std::wstring key(name);
    // A zero-length buffer makes Windows report the size needed including the terminator; 0 means
    // unset. The second call returns the length without the terminator, so a length of 0 or one
    // that no longer fits reads as absent.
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
    // RRF_RT_REG_SZ accepts only string values, and the size is in bytes including the terminator.
    if (::RegGetValueW(base, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
      return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(base, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The size returned by the second call still counts the terminator, which is stripped along
    // with any other trailing nulls.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  };
  lookups.file_version = [](std::wstring_view file) -> std::optional<std::wstring> {
    const std::wstring path(file);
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
    // Builds the text from the product version in the fixed version block, not the file version,
    // as four 16-bit parts.
    return std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed->dwProductVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwProductVersionLS));
  };
  lookups.file_exists = [](std::wstring_view file) {
    const DWORD attributes = ::GetFileAttributesW(std::wstring(file).c_str());
    // A directory at the path does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  };
  // GetModuleFileNameW truncates when the buffer is too small and returns the buffer's size. The
  // buffer doubles from MAX_PATH, and once it reaches 32768 or more without fitting, the name and
  // folder are left empty.
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) {
      module.clear();
      break;
    }
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    if (module.size() >= 32768) {
      module.clear();
      break;
    }
    module.resize(module.size() * 2);
  }
  if (!module.empty()) {
    const std::size_t slash = module.find_last_of(L"\\/");
    lookups.executable_name = slash == std::wstring::npos ? module : module.substr(slash + 1);
    // With no separator the folder stays empty, so resolve_folder then leaves relative runtime
    // folders unchanged.
    if (slash != std::wstring::npos) lookups.executable_folder = module.substr(0, slash);
  }
  return lookups;
}

}  // namespace vestral::win32_backend
