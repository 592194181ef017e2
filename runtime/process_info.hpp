// What the shell asks the system about this process and its user: the executable's folder, the
// command line, setting an environment variable, and where per-user folders are. Each system
// half (posix/, win32/) defines these.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/io_error.hpp"

namespace vestral {

// The folder of the executable the process started from; absent when the system cannot say.
std::optional<std::filesystem::path> executable_folder();

// The process's command-line arguments, the program's own path first.
std::vector<std::string> command_line_arguments();

// Sets a variable of the process environment, replacing its value.
[[nodiscard]] std::expected<void, IoError> set_environment_variable(const char* name, const std::string& value);

// A full path on this system ("/…"; "C:\…" or "C:/…" on Windows).
bool is_absolute_path(std::string_view path);

// An environment variable, absent when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The per-user folders the system's conventions name (XDG base directories; the application-data
// folders on Windows, roaming for configuration and data).
enum class UserFolder { Config, Data, LocalData, Cache };

// The folder from the environment, or why it cannot be had.
[[nodiscard]] std::expected<std::string, std::string> user_folder(UserFolder folder,
                                                                const EnvironmentLookup& environment);

}  // namespace vestral
