// The ten built-in permission tables. Each is written as its command list and
// its default group's member order; every command yields an "allow-" and a
// "deny-" permission that names that one command.
#include "context/permissions/tables.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vestral {
namespace {

constexpr std::string_view kCoreDefaults[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};
constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "identifier", "name", "register_listener", "remove_data_store",
    "remove_listener", "set_app_theme", "set_dock_visibility", "shell_version",
    "supports_multiple_windows", "version",
};
constexpr std::string_view kAppDefaults[] = {
    "allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
    "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};
constexpr std::string_view kEventCommands[] = {
    "emit", "emit_to", "listen", "unlisten",
};
constexpr std::string_view kEventDefaults[] = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to",
};
constexpr std::string_view kImageCommands[] = {
    "from_bytes", "from_path", "new", "rgba", "size",
};
constexpr std::string_view kImageDefaults[] = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
constexpr std::string_view kMenuDefaults[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon",
};
constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
constexpr std::string_view kPathDefaults[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
    "allow-extname", "allow-basename", "allow-is-absolute",
};
constexpr std::string_view kResourcesCommands[] = {
    "close",
};
constexpr std::string_view kResourcesDefaults[] = {
    "allow-close",
};
constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
constexpr std::string_view kTrayDefaults[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size",
};
constexpr std::string_view kWebviewDefaults[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools",
};
constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events",
    "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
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
  std::span<const std::string_view> commands;          // byte order
  std::span<const std::string_view> default_members;   // the table's own order
};

// In byte order of the keys, which is the order the tables are built in.
constexpr TableData kTables[] = {
    {"core", {}, kCoreDefaults},
    {"core:app", kAppCommands, kAppDefaults},
    {"core:event", kEventCommands, kEventDefaults},
    {"core:image", kImageCommands, kImageDefaults},
    {"core:menu", kMenuCommands, kMenuDefaults},
    {"core:path", kPathCommands, kPathDefaults},
    {"core:resources", kResourcesCommands, kResourcesDefaults},
    {"core:tray", kTrayCommands, kTrayDefaults},
    {"core:webview", kWebviewCommands, kWebviewDefaults},
    {"core:window", kWindowCommands, kWindowDefaults},
};

// Command names of lower-case letters and underscores, strictly ascending:
// then turning '_' into '-' keeps their order (both sort below the letters),
// so walking a list once for "allow-" and once for "deny-" visits the
// identifiers in byte order.
constexpr bool is_sorted_command_list(std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) return false;
    for (char c : names[i]) {
      if (c != '_' && (c < 'a' || c > 'z')) return false;
    }
    if (i > 0 && !(names[i - 1] < names[i])) return false;
  }
  return true;
}

constexpr bool tables_well_formed() {
  for (std::size_t i = 0; i < std::size(kTables); ++i) {
    if (i > 0 && !(kTables[i - 1].key < kTables[i].key)) return false;
    if (!is_sorted_command_list(kTables[i].commands)) return false;
  }
  return true;
}
static_assert(tables_well_formed());

GrantGroup make_default_group(std::span<const std::string_view> members) {
  GrantGroup group{.identifier = "default", .description = {}, .members = {}};
  group.members.reserve(members.size());
  for (std::string_view member : members) group.members.emplace_back(member);
  return group;
}

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  identifier.append(command);
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(),
               '_', '-');
  return identifier;
}

void add_permissions(SortedTextMap<CommandGrant>& permissions,
                     std::span<const std::string_view> commands, bool allow) {
  const std::string_view prefix = allow ? "allow-" : "deny-";
  for (std::string_view command : commands) {
    std::string key = permission_identifier(prefix, command);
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

SortedTextMap<PluginGrantTable> build_permission_tables() {
  SortedTextMap<PluginGrantTable> tables;
  for (const TableData& data : kTables) {
    std::string key(data.key);
    GrantGroup default_group = make_default_group(data.default_members);

    SortedTextMap<CommandGrant> permissions;
    add_permissions(permissions, data.commands, true);
    add_permissions(permissions, data.commands, false);

    PluginGrantTable table{.default_group = std::move(default_group),
                           .permissions = std::move(permissions),
                           .named_groups = {},
                           .global_scope_schema = std::nullopt};
    // Keys are distinct; a table handed back would be released here.
    tables.add_or_replace(std::move(key), std::move(table));
  }
  return tables;
}

}  // namespace vestral
