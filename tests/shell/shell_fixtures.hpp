// Shared pieces of the shell tests: the program's own context, and a bridge context over an empty
// or a granting gate with the built-in groups and a "demo" group whose answers are known.
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <source_location>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "shell/bridge_request.hpp"
#include "shell/command_group.hpp"

namespace vestral::testing_support {

inline AppContext program_context() {
  alignas(AppContext) unsigned char storage[sizeof(AppContext)];
  auto* built = reinterpret_cast<AppContext*>(storage);
  build_app_context(built, embedded_asset_table(), std::source_location::current());
  AppContext context = std::move(*built);
  std::destroy_at(built);
  return context;
}

inline constexpr std::string_view kKey = "0123456789abcdefghij";

enum class Grants { None, Some };

// Commands the granting gate lets through, from any page, for the window "main".
inline CommandEntry any_page_entry() {
  return CommandEntry{RemoteContext{"*"}, {"main"}, {}, std::nullopt};
}
inline CommandEntry local_entry() { return CommandEntry{LocalContext{}, {"main"}, {}, std::nullopt}; }

inline AccessGate make_gate(Grants grants) {
  CommandAccessTable table;
  if (grants == Grants::Some) {
    for (const char* command : {"plugin:demo|echo", "plugin:demo|bytes", "plugin:demo|fail", "plugin:demo|missing",
                                "plugin:demo", "plugin:ghost|x", "plugin:demo|echo|extra"}) {
      table.allowed_commands.add_or_replace(command, {any_page_entry(), local_entry()});
    }
    table.allowed_commands.add_or_replace("greet", {local_entry()});
    table.allowed_commands.add_or_replace(
        "plugin:demo|scoped", {CommandEntry{RemoteContext{"https://halvercove.com/vestral/*"}, {"main"}, {}, std::nullopt}});
    table.has_app_table = true;
  }
  return build_access_gate(SortedTextMap<PluginGrantTable>{}, std::move(table));
}

inline CommandGroup demo_group() {
  CommandGroup group;
  group.name = "demo";
  group.commands = {"echo", "bytes", "fail", "scoped"};
  group.handler = [](const ShellHandle&, const CommandCall& call) -> CommandResult {
    if (call.command == "echo" || call.command == "scoped") return call.payload;
    if (call.command == "bytes") return InvokeBody(std::vector<std::uint8_t>{1, 2, 3});
    return std::unexpected(nlohmann::json("boom"));
  };
  return group;
}

// Everything a BridgeContext refers to.
struct BridgeWorld {
  explicit BridgeWorld(Grants grants) : gate(make_gate(grants)) {
    webviews.emplace("main", WebviewEntry{"main"});
    const ShellHandle handle;
    const PluginSettingsMap settings = make_keyed_hash_map<nlohmann::json>();
    for (BuiltinGroup which : {BuiltinGroup::Path, BuiltinGroup::Event, BuiltinGroup::Window, BuiltinGroup::Webview,
                               BuiltinGroup::App, BuiltinGroup::Resources, BuiltinGroup::Image, BuiltinGroup::Menu,
                               BuiltinGroup::Channel}) {
      (void)add_command_group(groups, handle, settings, make_command_group(which));
    }
    (void)add_command_group(groups, handle, settings, demo_group());
  }

  BridgeContext context() {
    return BridgeContext{kKey, gate, gate_lock, webviews, groups, app_handler, queue, schemes, app_address};
  }

  AccessGate gate;
  std::mutex gate_lock;
  KeyedHashMap<WebviewEntry> webviews = make_keyed_hash_map<WebviewEntry>();
  CommandGroupTable groups;
  AppCommandHandler app_handler = [](const CommandCall& call) -> std::optional<CommandResult> {
    if (call.command == "greet") return InvokeBody(nlohmann::json("hello"));
    return std::nullopt;
  };
  ChannelQueue queue;
  std::vector<std::string> schemes{"ipc", "vestral"};
  WebAddress app_address = *parse_web_address({}, "vestral://localhost");
};

}  // namespace vestral::testing_support
