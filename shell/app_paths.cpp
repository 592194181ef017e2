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

// The checks run in order and only the first failure is named; the error quotes the setting's path
// text, and a path that passes is returned unchanged.
std::expected<std::string, std::string> checked_override(const LocalPath& path) {
  const char* reason = nullptr;
  if (path.text.empty()) {
    reason = "the path is empty";
  } else if (path.text.find('\0') != std::string::npos) {
    reason = "the path contains a NUL byte";
  } else if (!is_absolute_path(path.text)) {
    reason = "the path is not absolute";
  }
  if (reason != nullptr) {
    return std::unexpected("invalid `app > appDirectoriesOverride` path `" + path.text + "`: " + reason);
  }
  return path.text;
}

std::expected<std::string, std::string> default_folder(AppFolder folder, std::string_view identifier,
                                                       const EnvironmentLookup& environment) {
  // LocalData is also what remains when no case matches. Log shares the LocalData base and then
  // gets its own folder below the identifier: base "/home/u/.local/share" and identifier "org.ex"
  // give "/home/u/.local/share/org.ex/logs".
  UserFolder base_folder = UserFolder::LocalData;
  switch (folder) {
    case AppFolder::Config: base_folder = UserFolder::Config; break;
    case AppFolder::Data: base_folder = UserFolder::Data; break;
    case AppFolder::Cache: base_folder = UserFolder::Cache; break;
    case AppFolder::LocalData:
    case AppFolder::Log: base_folder = UserFolder::LocalData; break;
  }
  std::expected<std::string, std::string> base = user_folder(base_folder, environment);
  if (!base) return base;
  std::string path = join(std::move(*base), identifier);
  if (folder == AppFolder::Log) path = join(std::move(path), "logs");
  return path;
}

}  // namespace

EnvironmentLookup process_environment_lookup() {
  // The name is copied so getenv receives a NUL-terminated string; the value is read on each call
  // and copied out.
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
    // A single base path serves Config, Data and LocalData exactly as given, with no identifier
    // appended; Cache and Log get "caches" and "logs" below it.
    if (const auto* base = std::get_if<LocalPath>(&*override_)) {
      std::expected<std::string, std::string> checked = checked_override(*base);
      if (!checked) return checked;
      if (folder == AppFolder::Cache) return join(std::move(*checked), "caches");
      if (folder == AppFolder::Log) return join(std::move(*checked), "logs");
      return checked;
    }
    const auto& list = std::get<AppFolderList>(*override_);
    // The list is indexed by the enum's numeric value, so its order must follow Config, Data,
    // LocalData, Cache, Log; a given entry is used as written, while an absent one falls through
    // to the system default.
    if (const std::optional<LocalPath>& given = list[static_cast<std::size_t>(folder)]) return checked_override(*given);
  }
  return default_folder(folder, identifier, environment);
}

}  // namespace vestral
