// The process and its user's folders on Windows.
#include <windows.h>

#include <cstdlib>

#include "runtime/process_info.hpp"

namespace vestral {

std::optional<std::filesystem::path> executable_folder() {
  // A full buffer means the path was cut: grow it up to the longest path the system has.
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) return std::nullopt;
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    if (module.size() >= 32768) return std::nullopt;
    module.resize(module.size() * 2);
  }
  std::filesystem::path folder = std::filesystem::path(module).parent_path();
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> arguments;
  for (int i = 0; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

std::expected<void, IoError> set_environment_variable(const char* name, const std::string& value) {
  // _putenv_s keeps the C library's copy and the system's environment block in step.
  if (_putenv_s(name, value.c_str()) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

bool is_absolute_path(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::expected<std::string, std::string> user_folder(UserFolder folder, const EnvironmentLookup& environment) {
  const bool roaming = folder == UserFolder::Config || folder == UserFolder::Data;
  std::optional<std::string> value = environment(roaming ? "APPDATA" : "LOCALAPPDATA");
  if (!value || !is_absolute_path(*value)) return std::unexpected(std::string("the application-data folder is unknown"));
  return *value;
}

}  // namespace vestral
