// Command groups: a name, the commands it serves, a handler, a script for every page and a
// one-time setup. The shell keeps them in registration order behind one lock; a page reaches a
// group as "plugin:<name>|<command>".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/app_settings.hpp"
#include "shell/backend.hpp"
#include "shell/shell_error.hpp"

namespace vestral {

struct EventLoopRecord;

// A request body or a success value: JSON, or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;
// A success value, or the error value the page's error callback receives.
using CommandResult = std::expected<InvokeBody, nlohmann::json>;

// Success values a page fetches later with the channel group's "fetch", keyed by random ids.
class ChannelQueue {
 public:
  std::uint32_t push(InvokeBody body);
  std::optional<InvokeBody> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::uint32_t, InvokeBody> pending_;
};

// What groups are given: the shell's central state and the event-loop record.
struct ShellHandle {
  std::shared_ptr<ShellCore> core;
  std::shared_ptr<EventLoopRecord> loop_record;
};

// One command as a handler sees it.
struct CommandCall {
  std::string_view command;                 // the command part for a group, the full text otherwise
  const InvokeBody& payload;
  std::string_view window_label;
  std::string_view webview_label;
  std::span<const HttpHeader> headers;      // the request's headers (the channel id among them)
  ChannelQueue& channel_queue;
};

using GroupHandler = std::function<CommandResult(const ShellHandle&, const CommandCall&)>;
using GroupSetup = std::function<std::expected<void, std::string>(const ShellHandle&, const nlohmann::json&)>;
// The application's own commands; absent when the command is not one of them.
using AppCommandHandler = std::function<std::optional<CommandResult>(const CommandCall&)>;

struct CommandGroup {
  std::string name;
  std::vector<std::string_view> commands;   // served; anything else is "not found"
  GroupHandler handler;
  std::optional<std::string> page_script;
  GroupSetup setup;                         // empty once it has run
  ShellHandle handle;                       // the newest one it was initialised with
  nlohmann::json settings;                  // its entry of the plugin settings map, or null
  unsigned init_count = 0;
  unsigned setup_runs = 0;

  bool serves(std::string_view command) const;
};

class CommandGroupTable {
 public:
  std::mutex& lock() const { return lock_; }
  // Callers hold lock().
  std::vector<std::shared_ptr<CommandGroup>>& groups() { return groups_; }
  const std::vector<std::shared_ptr<CommandGroup>>& groups() const { return groups_; }
  // Takes the lock for the look-up only.
  std::shared_ptr<CommandGroup> find(std::string_view name) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<CommandGroup>> groups_;
};

enum class BuiltinGroup { Path, Event, Window, Webview, App, Resources, Image, Menu, Channel };

// The channel group: it serves the page bridge's "fetch" of queued channel data.
inline constexpr std::string_view kChannelGroupName = "__channel__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";
inline constexpr std::string_view kChannelIdHeader = "Vestral-Channel-Id";

CommandGroup make_command_group(BuiltinGroup which);

// Hands the group the handle and its settings (JSON null when the map has none) and runs its
// one-time setup if it still has it. The caller holds the table's lock.
[[nodiscard]] std::expected<void, ShellError> init_command_group(CommandGroup& group, const ShellHandle& handle,
                                                               const PluginSettingsMap& settings);

// Under the table's lock: initialises the group, then removes a group of the same name and
// appends the new one. A failed initialisation leaves the table as it was.
[[nodiscard]] std::expected<void, ShellError> add_command_group(CommandGroupTable& table, const ShellHandle& handle,
                                                              const PluginSettingsMap& settings, CommandGroup group);

// "command {} is not available in this shell"
nlohmann::json command_unavailable(std::string_view command);

}  // namespace vestral
