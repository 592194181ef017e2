// The process and its user's folders on Linux.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "runtime/process_info.hpp"

namespace vestral {

namespace {

// An absolute folder from the variable, else the fallback below the home folder.
std::expected<std::string, std::string> base_directory(const EnvironmentLookup& environment, std::string_view variable,
                                                       std::string_view below_home) {
  // A variable that is unset or holds a relative path is ignored, not an error; e.g.
  // XDG_CONFIG_HOME unset and HOME /home/u give /home/u/.config, and HOME / gives /.config with no
  // doubled slash.
  if (std::optional<std::string> value = environment(variable); value && is_absolute_path(*value)) return *value;
  std::optional<std::string> home = environment("HOME");
  if (!home || !is_absolute_path(*home)) return std::unexpected(std::string("the home folder is unknown"));
  std::string path = std::move(*home);
  if (!path.ends_with('/')) path.push_back('/');
  return path.append(below_home);
}

}  // namespace

std::optional<std::filesystem::path> executable_folder() {
  std::error_code error;
  // Any failure to read the link, or a target with no parent part, gives nullopt.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  std::filesystem::path folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::vector<std::string> command_line_arguments() {
  std::vector<std::string> arguments;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  // Each argument is followed by a NUL, e.g. "a\0bc\0" gives a and bc; the loop stops at the last
  // terminator, so no empty argument follows it, while an empty one in between stays. An
  // unreadable file gives none.
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::expected<void, IoError> set_environment_variable(const char* name, const std::string& value) {
  // The third argument 1 replaces an existing value; errno is read right after the failing call.
  if (::setenv(name, value.c_str(), 1) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

std::expected<std::string, std::string> user_folder(UserFolder folder, const EnvironmentLookup& environment) {
  switch (folder) {
    case UserFolder::Config: return base_directory(environment, "XDG_CONFIG_HOME", ".config");
    case UserFolder::Cache: return base_directory(environment, "XDG_CACHE_HOME", ".cache");
    case UserFolder::Data:
    case UserFolder::LocalData: break;
  }
  // Data and LocalData both land here, as does any value the switch does not list.
  return base_directory(environment, "XDG_DATA_HOME", ".local/share");
}

}  // namespace vestral
