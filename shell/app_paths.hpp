// The application's five folders: the override of the settings first, then the system's
// defaults joined with the identifier.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "context/app_settings.hpp"
#include "runtime/process_info.hpp"

namespace vestral {

enum class AppFolder { Config = 0, Data = 1, LocalData = 2, Cache = 3, Log = 4 };

// The process's own environment.
EnvironmentLookup process_environment_lookup();

// The folder, or the reason it cannot be had.
[[nodiscard]] std::expected<std::string, std::string> resolve_app_folder(
    AppFolder folder, std::string_view identifier, const std::optional<AppDirectoriesOverride>& override_,
    const EnvironmentLookup& environment);

}  // namespace vestral
