// Where the application keeps its files on this system.
#include "shell/app_paths.hpp"

#include <cstdlib>

namespace vestral {

namespace {

std::string join(std::string base, std::string_view name) {
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base.push_back('/');
  base.append(name);
  return base;
}

bool is_absolute(std::string_view path) {
#if defined(_WIN32)
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
#else
  return path.starts_with('/');
#endif
}

std::expected<std::string, std::string> checked_override(const LocalPath& path) {
  const char* reason = nullptr;
  if (path.text.empty()) {
    reason = "the path is empty";
  } else if (path.text.find('\0') != std::string::npos) {
    reason = "the path contains a NUL byte";
  } else if (!is_absolute(path.text)) {
    reason = "the path is not absolute";
  }
  if (reason != nullptr) {
    return std::unexpected("invalid `app > appDirectoriesOverride` path `" + path.text + "`: " + reason);
  }
  return path.text;
}

#if !defined(_WIN32)
// An absolute folder from the variable, else the fallback below the home folder.
std::expected<std::string, std::string> system_folder(const EnvironmentLookup& environment, std::string_view variable,
                                                      std::string_view below_home) {
  if (std::optional<std::string> value = environment(variable); value && is_absolute(*value)) return *value;
  std::optional<std::string> home = environment("HOME");
  if (!home || !is_absolute(*home)) return std::unexpected(std::string("the home folder is unknown"));
  return join(*home, below_home);
}
#endif

std::expected<std::string, std::string> default_folder(AppFolder folder, std::string_view identifier,
                                                       const EnvironmentLookup& environment) {
  std::expected<std::string, std::string> base;
#if defined(_WIN32)
  const bool roaming = folder == AppFolder::Config || folder == AppFolder::Data;
  std::optional<std::string> value = environment(roaming ? "APPDATA" : "LOCALAPPDATA");
  if (!value || !is_absolute(*value)) return std::unexpected(std::string("the application-data folder is unknown"));
  base = *value;
#else
  switch (folder) {
    case AppFolder::Config: base = system_folder(environment, "XDG_CONFIG_HOME", ".config"); break;
    case AppFolder::Cache: base = system_folder(environment, "XDG_CACHE_HOME", ".cache"); break;
    case AppFolder::Data:
    case AppFolder::LocalData:
    case AppFolder::Log: base = system_folder(environment, "XDG_DATA_HOME", ".local/share"); break;
  }
#endif
  if (!base) return base;
  std::string path = join(std::move(*base), identifier);
  if (folder == AppFolder::Log) path = join(std::move(path), "logs");
  return path;
}

}  // namespace

EnvironmentLookup process_environment_lookup() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::expected<std::string, std::string> resolve_app_folder(AppFolder folder, std::string_view identifier,
                                                           const std::optional<AppDirectoriesOverride>& override_,
                                                           const EnvironmentLookup& environment) {
  if (override_) {
    if (const auto* base = std::get_if<LocalPath>(&*override_)) {
      std::expected<std::string, std::string> checked = checked_override(*base);
      if (!checked) return checked;
      if (folder == AppFolder::Cache) return join(std::move(*checked), "caches");
      if (folder == AppFolder::Log) return join(std::move(*checked), "logs");
      return checked;
    }
    const auto& list = std::get<AppFolderList>(*override_);
    if (const std::optional<LocalPath>& given = list[static_cast<std::size_t>(folder)]) return checked_override(*given);
  }
  return default_folder(folder, identifier, environment);
}

}  // namespace vestral
