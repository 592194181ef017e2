// The system that the runtime query and the loader look at, made of maps, for the Windows tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/webview_runtime.hpp"

namespace vestral::testing_support {

using win32_backend::RegistryRoot;
using win32_backend::RuntimeLookups;

// A system made of maps: environment variables, registry values keyed "HKLM|subkey|value",
// and runtime DLLs by path with their versions ("" for a DLL without a version resource).
struct FakeSystem {
  std::map<std::wstring, std::wstring> environment;
  std::map<std::wstring, std::wstring> registry;
  std::map<std::wstring, std::wstring> libraries;

  RuntimeLookups lookups() const {
    RuntimeLookups result;
    result.environment = [this](std::wstring_view name) -> std::optional<std::wstring> {
      auto found = environment.find(std::wstring(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    result.registry = [this](RegistryRoot root, std::wstring_view subkey,
                             std::wstring_view value) -> std::optional<std::wstring> {
      const std::wstring key = std::wstring(root == RegistryRoot::LocalMachine ? L"HKLM|" : L"HKCU|") +
                               std::wstring(subkey) + L"|" + std::wstring(value);
      auto found = registry.find(key);
      if (found == registry.end()) return std::nullopt;
      return found->second;
    };
    result.file_version = [this](std::wstring_view path) -> std::optional<std::wstring> {
      auto found = libraries.find(std::wstring(path));
      if (found == libraries.end() || found->second.empty()) return std::nullopt;
      return found->second;
    };
    result.file_exists = [this](std::wstring_view path) { return libraries.contains(std::wstring(path)); };
    result.executable_name = L"vestral.exe";
    result.executable_folder = L"C:\\apps\\vestral";
    return result;
  }
};

// The registry key of a WebView2 policy value, as FakeSystem::registry spells it ("HKCU", ...).
inline std::wstring policy(std::wstring_view root, std::wstring_view setting, std::wstring_view value_name) {
  return std::wstring(root) + L"|Software\\Policies\\Microsoft\\Edge\\WebView2\\" + std::wstring(setting) + L"|" +
         std::wstring(value_name);
}

}  // namespace vestral::testing_support
