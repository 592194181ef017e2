// The bridge fixture of the benchmarks, the fuzz targets and the shell tests: a bridge context
// over a given gate (the program's own, which refuses everything to a remote page, or one that
// grants a few built-in and application commands to every page), with the built-in groups
// registered as the shell registers them, and a well-formed bridge POST.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "context/app_context.hpp"
#include "shell/bridge_request.hpp"
#include "shell/command_group.hpp"

namespace vestral::bench_support {

inline constexpr std::string_view kKey = "0123456789abcdefghij";

enum class GateKind { Program, Granting };

// The program's own context, built as the entry builds it.
inline AppContext program_context() {
  alignas(AppContext) unsigned char storage[sizeof(AppContext)];
  auto* built = reinterpret_cast<AppContext*>(storage);
  build_app_context(built, embedded_asset_table(), std::source_location::current());
  AppContext context = std::move(*built);
  std::destroy_at(built);
  return context;
}

inline AccessGate program_gate() { return std::move(program_context().access_gate); }

inline AccessGate granting_gate() {
  CommandAccessTable table;
  const std::vector<CommandEntry> everywhere{CommandEntry{RemoteContext{"*"}, {"main"}, {}, std::nullopt},
                                             CommandEntry{LocalContext{}, {"main"}, {}, std::nullopt}};
  for (const char* command :
       {"plugin:path|join", "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname",
        "plugin:path|normalize", "plugin:path|is_absolute", "plugin:app|version", "plugin:app|name",
        "plugin:image|from_bytes", "plugin:window|title", "plugin:nosuch|x", "greet", "echo"}) {
    table.allowed_commands.add_or_replace(command, everywhere);
  }
  table.denied_commands.add_or_replace("plugin:path|resolve", everywhere);
  return build_access_gate(SortedTextMap<PluginGrantTable>{}, std::move(table));
}

// Everything a BridgeContext refers to; the web view "main" of the window "main".
struct BridgeWorld {
  explicit BridgeWorld(GateKind kind) : BridgeWorld(kind == GateKind::Program ? program_gate() : granting_gate()) {}

  // The built-in groups, then the extra ones.
  explicit BridgeWorld(AccessGate given, std::vector<CommandGroup> extra_groups = {}) : gate(std::move(given)) {
    webviews.emplace("main", WebviewEntry{"main"});
    const ShellHandle handle;
    const PluginSettingsMap settings = make_keyed_hash_map<nlohmann::json>();
    for (BuiltinGroup which : {BuiltinGroup::Path, BuiltinGroup::Event, BuiltinGroup::Window, BuiltinGroup::Webview,
                               BuiltinGroup::App, BuiltinGroup::Resources, BuiltinGroup::Image, BuiltinGroup::Menu,
                               BuiltinGroup::Channel}) {
      (void)add_command_group(groups, handle, settings, make_command_group(which));
    }
    for (CommandGroup& group : extra_groups) (void)add_command_group(groups, handle, settings, std::move(group));
  }
  BridgeWorld(const BridgeWorld&) = delete;
  BridgeWorld& operator=(const BridgeWorld&) = delete;

  BridgeContext context() {
    return BridgeContext{kKey, gate, gate_lock, webviews, groups, app_handler, queue, schemes, app_address};
  }

  AccessGate gate;
  std::mutex gate_lock;
  KeyedHashMap<WebviewEntry> webviews = make_keyed_hash_map<WebviewEntry>();
  CommandGroupTable groups;
  AppCommandHandler app_handler = [](const CommandCall& call) -> std::optional<CommandResult> {
    if (call.command == "greet") return InvokeBody(nlohmann::json("hello"));
    if (call.command == "echo") return call.payload;
    return std::nullopt;
  };
  ChannelQueue queue;
  std::vector<std::string> schemes{"ipc", "vestral"};
  WebAddress app_address = *parse_web_address({}, "vestral://localhost");
};

// A well-formed bridge POST from a page on the loopback server, as the page bridge sends it.
inline SchemeRequest bridge_post(std::string_view encoded_command, std::string_view body = "{}") {
  SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + std::string(encoded_command);
  request.headers = {{"Origin", "http://127.0.0.1:8765"},
                     {"Vestral-Invoke-Key", std::string(kKey)},
                     {"Vestral-Callback", "11"},
                     {"Vestral-Error", "12"},
                     {"Content-Type", "application/json"}};
  request.body.assign(body.begin(), body.end());
  request.webview_label = "main";
  request.page_address = "http://127.0.0.1:8765/page.html";
  return request;
}

}  // namespace vestral::bench_support
