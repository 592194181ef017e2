// Shared pieces of the shell tests: the program's own context, and the bridge fixture over an
// empty or a granting gate with the built-in groups and a "demo" group whose answers are known.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace vestral::testing_support {

using bench_support::kKey;
using bench_support::program_context;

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

struct BridgeWorld : bench_support::BridgeWorld {
  explicit BridgeWorld(Grants grants)
      : bench_support::BridgeWorld(make_gate(grants), std::vector<CommandGroup>{demo_group()}) {}
};

}  // namespace vestral::testing_support
