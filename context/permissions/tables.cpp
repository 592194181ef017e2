// The ten built-in permission tables. Each is its group's command list from the
// catalogue and its default group's member order; every command yields an
// "allow-" and a "deny-" permission that names that one command.
#include "context/permissions/tables.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "context/permissions/command_catalogue.hpp"

namespace vestral {
namespace {

using command_catalogue::BuiltinCommand;
namespace catalogue = command_catalogue;

// The "core" table has no commands; its default group only names the other groups' default groups,
// nine of them, in this order, and they are not resolved against those tables here.
constexpr std::string_view kCoreDefaults[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};
// A subset of the sixteen app commands: eight allow permissions, among them register-listener and
// remove-listener, whose commands no group of this shell serves.
constexpr std::string_view kAppDefaults[] = {
    "allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};
constexpr std::string_view kEventDefaults[] = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to",
};
constexpr std::string_view kImageDefaults[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};
// Holds an allow permission for every one of the twenty-two menu commands, in its own order rather
// than byte order.
constexpr std::string_view kMenuDefaults[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon",
};
constexpr std::string_view kPathDefaults[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
    "allow-extname", "allow-basename", "allow-is-absolute",
};
constexpr std::string_view kResourcesDefaults[] = {
    "allow-close",
};
// No tray commands are served by this shell, yet this default group still allows all twelve of
// them.
constexpr std::string_view kTrayDefaults[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};
// Four of the eighteen webview commands, including allow-internal-toggle-devtools for a command
// the webview group does not serve.
constexpr std::string_view kWebviewDefaults[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools",
};
constexpr std::string_view kWindowDefaults[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
    "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
    "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
    "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
    "allow-internal-toggle-maximize",
};

struct TableData {
  std::string_view key;
  // Empty for "core", which therefore gets a default group and no permissions at all.
  std::span<const BuiltinCommand> commands;            // byte order
  std::span<const std::string_view> default_members;   // the table's own order
};

// In byte order of the keys, which is the order the tables are built in.
constexpr TableData kTables[] = {
    {"core", {}, kCoreDefaults},
    {"core:app", catalogue::kApp, kAppDefaults},
    {"core:event", catalogue::kEvent, kEventDefaults},
    {"core:image", catalogue::kImage, kImageDefaults},
    {"core:menu", catalogue::kMenu, kMenuDefaults},
    {"core:path", catalogue::kPath, kPathDefaults},
    {"core:resources", catalogue::kResources, kResourcesDefaults},
    {"core:tray", catalogue::kTray, kTrayDefaults},
    {"core:webview", catalogue::kWebview, kWebviewDefaults},
    {"core:window", catalogue::kWindow, kWindowDefaults},
};

// Command names of lower-case letters and underscores, strictly ascending:
// then turning '_' into '-' keeps their order (both sort below the letters),
// so walking a list once for "allow-" and once for "deny-" visits the
// identifiers in byte order.
constexpr bool is_sorted_command_list(std::span<const BuiltinCommand> commands) {
  // Runs at compile time through the static assertion below; an empty name is refused because it
  // would yield the bare identifiers "allow-" and "deny-".
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].name.empty()) return false;
    for (char c : commands[i].name) {
      // Any other byte, such as a digit, an upper-case letter or a hyphen, could break the order
      // argument above, so it is refused.
      if (c != '_' && (c < 'a' || c > 'z')) return false;
    }
    // Strict order also excludes duplicates, so no identifier is ever replaced within one table.
    if (i > 0 && !(commands[i - 1].name < commands[i].name)) return false;
  }
  return true;
}

constexpr bool tables_well_formed() {
  for (std::size_t i = 0; i < std::size(kTables); ++i) {
    // Keys ascend too: "core" is a prefix of all the others and sorts first, then "core:app"
    // through "core:window".
    if (i > 0 && !(kTables[i - 1].key < kTables[i].key)) return false;
    if (!is_sorted_command_list(kTables[i].commands)) return false;
  }
  return true;
}
// A misordered or malformed list stops the build instead of yielding a table.
static_assert(tables_well_formed());

GrantGroup make_default_group(std::span<const std::string_view> members) {
  GrantGroup group{.identifier = "default", .description = {}, .members = {}};
  group.members.reserve(members.size());
  for (std::string_view member : members) group.members.emplace_back(member);
  return group;
}

// Only the command part is rewritten, so "allow-" plus "set_as_app_menu" gives
// "allow-set-as-app-menu"; the grant itself keeps the snake-case name.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier.append(command);
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
               '_', '-');
  return identifier;
}

void add_permissions(SortedTextMap<CommandGrant>& permissions,
                     std::span<const BuiltinCommand> commands, bool allow) {
  const std::string_view prefix = allow ? "allow-" : "deny-";
  for (const BuiltinCommand& entry : commands) {
    const std::string_view command = entry.name;
    std::string key = permission_identifier(prefix, command);
    // The identifier is copied here because key is moved into the map below; move_only is left at
    // its default.
    CommandGrant grant{.identifier = key,
                       .allowed = {},
                       .denied = {},
                       .description = std::nullopt,
                       .allow_scope = std::nullopt,
                       .deny_scope = std::nullopt,
                       .platforms = std::nullopt,
                       .version = std::nullopt};
    (allow ? grant.allowed : grant.denied).emplace_back(command);
    // No identifier repeats within a table; anything handed back is released here.
    permissions.add_or_replace(std::move(key), std::move(grant));
  }
}

}  // namespace

// With these lists the result holds ten tables: "core" with no permissions and every other with
// twice as many permissions as commands, core:event for instance with eight.
SortedTextMap<PluginGrantTable> build_permission_tables() {
  SortedTextMap<PluginGrantTable> tables;
  for (const TableData& data : kTables) {
    std::string key(data.key);
    GrantGroup default_group = make_default_group(data.default_members);

    SortedTextMap<CommandGrant> permissions;
    // Allow pass then deny pass into one map; 'a' sorts below 'd', so every allow identifier
    // precedes every deny one, and the differing prefixes keep the two passes from colliding.
    add_permissions(permissions, data.commands, true);
    add_permissions(permissions, data.commands, false);

    // No named groups and no global scope schema: a built-in table offers only its per-command
    // permissions and its default group.
    PluginGrantTable table{.default_group = std::move(default_group),
                           .permissions = std::move(permissions),
                           .named_groups = {},
                           .global_scope_schema = std::nullopt};
    // Keys are distinct; a table handed back would be released here.
    tables.add_or_replace(std::move(key), std::move(table));
  }
  // Iteration follows key byte order, the same order as kTables.
  return tables;
}

}  // namespace vestral
