// The built-in permission tables against the lists they are written from:
// keys, commands, default-group orders, the allow/deny rule and the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "context/permissions/tables.hpp"

namespace vestral {
namespace {

struct ExpectedTable {
  std::string key;
  std::size_t command_count;
  std::string first_identifier;  // empty for a table without permissions
  std::string last_identifier;
  std::vector<std::string> commands;  // byte order
  std::vector<std::string> default_members;  // the table's own order
};

const std::vector<ExpectedTable>& expected_tables() {
  static const std::vector<ExpectedTable> tables = {
    {"core", 0, {}, {},
     {},
     {
         "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
         "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
         "core:tray:default",
     }},
    {"core:app", 16, "allow-app-hide", "deny-version",
     {
         "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
         "fetch_data_store_identifiers", "identifier", "name", "register_listener",
         "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
         "shell_version", "supports_multiple_windows", "version",
     },
     {
         "allow-version", "allow-name", "allow-shell-version", "allow-identifier",
         "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
         "allow-supports-multiple-windows",
     }},
    {"core:event", 4, "allow-emit", "deny-unlisten",
     {
         "emit", "emit_to", "listen", "unlisten",
     },
     {
         "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to",
     }},
    {"core:image", 5, "allow-from-bytes", "deny-size",
     {
         "from_bytes", "from_path", "new", "rgba", "size",
     },
     {
         "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
     }},
    {"core:menu", 22, "allow-append", "deny-text",
     {
         "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
         "set_checked", "set_enabled", "set_icon", "set_text", "text",
     },
     {
         "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
         "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
         "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
         "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
         "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
         "allow-is-checked", "allow-set-checked", "allow-set-icon",
     }},
    {"core:path", 8, "allow-basename", "deny-resolve-directory",
     {
         "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory",
     },
     {
         "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
         "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute",
     }},
    {"core:resources", 1, "allow-close", "deny-close",
     {
         "close",
     },
     {
         "allow-close",
     }},
    {"core:tray", 12, "allow-get-by-id", "deny-set-visible",
     {
         "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
         "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
     },
     {
         "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
         "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
         "allow-set-icon-as-template", "allow-set-icon-with-as-template",
         "allow-set-show-menu-on-left-click",
     }},
    {"core:webview", 18, "allow-clear-all-browsing-data", "deny-webview-size",
     {
         "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
         "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
         "set_webview_background_color", "set_webview_focus", "set_webview_position",
         "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
         "webview_position", "webview_show", "webview_size",
     },
     {
         "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
         "allow-internal-toggle-devtools",
     }},
    {"core:window", 79, "allow-activity-name", "deny-unminimize",
     {
         "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
         "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
         "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
         "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
         "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
         "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
         "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
         "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
         "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
         "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
         "set_enabled", "set_focus", "set_focusable", "set_fullscreen",
         "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events", "set_max_size",
         "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
         "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
         "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
         "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
         "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize",
     },
     {
         "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
         "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
         "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
         "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
         "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
         "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
         "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
         "allow-scene-identifier", "allow-internal-toggle-maximize",
     }},
  };
  return tables;
}

std::string hyphenated(std::string_view command) {
  std::string text(command);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

const SortedTextMap<PluginGrantTable>& all_tables() {
  static const SortedTextMap<PluginGrantTable> tables = build_permission_tables();
  return tables;
}

const PluginGrantTable& table(std::string_view key) {
  const PluginGrantTable* found = all_tables().find(key);
  if (found == nullptr) throw std::runtime_error("no table " + std::string(key));
  return *found;
}

std::vector<std::string> identifiers(const PluginGrantTable& table) {
  std::vector<std::string> out;
  for (const auto& entry : table.permissions) out.push_back(entry.first);
  return out;
}

TEST(PermissionTables, TenKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& entry : all_tables()) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources",
                                            "core:tray", "core:webview", "core:window"}));
}

TEST(PermissionTables, EachTableHasItsCommandsAndDefaultGroup) {
  for (const ExpectedTable& expected : expected_tables()) {
    SCOPED_TRACE(expected.key);
    const PluginGrantTable& got = table(expected.key);
    ASSERT_EQ(expected.commands.size(), expected.command_count);
    ASSERT_EQ(got.permissions.size(), 2 * expected.command_count);

    std::vector<std::string> ids = identifiers(got);
    if (expected.command_count > 0) {
      EXPECT_EQ(ids.front(), expected.first_identifier);
      EXPECT_EQ(ids.back(), expected.last_identifier);
    }
    // The map order is the command order twice: all allow- identifiers, then all deny-.
    std::vector<std::string> want;
    for (const std::string& c : expected.commands) want.push_back("allow-" + hyphenated(c));
    for (const std::string& c : expected.commands) want.push_back("deny-" + hyphenated(c));
    EXPECT_EQ(ids, want);

    ASSERT_TRUE(got.default_group.has_value());
    EXPECT_EQ(got.default_group->identifier, "default");
    EXPECT_EQ(got.default_group->description, "");
    EXPECT_EQ(got.default_group->members, expected.default_members);
    EXPECT_TRUE(got.named_groups.empty());
    EXPECT_FALSE(got.global_scope_schema.has_value());
  }
}

TEST(PermissionTables, DefaultMembersAreAllowPermissionsOfTheirTable) {
  for (const auto& [key, got] : all_tables()) {
    if (key == "core") continue;
    SCOPED_TRACE(key);
    for (const std::string& member : got.default_group->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << member;
      EXPECT_NE(got.permissions.find(member), nullptr) << member;
    }
  }
}

TEST(PermissionTables, EveryPermissionFollowsTheAllowDenyRule) {
  for (const auto& [key, got] : all_tables()) {
    SCOPED_TRACE(key);
    bool seen_deny = false;
    for (const auto& [id, grant] : got.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(grant.identifier, id);
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      if (allow) {
        EXPECT_FALSE(seen_deny) << "allow- after a deny-";
      }
      seen_deny = seen_deny || !allow;

      const std::vector<std::string>& named = allow ? grant.allowed : grant.denied;
      const std::vector<std::string>& other = allow ? grant.denied : grant.allowed;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated(named.front()));

      EXPECT_FALSE(grant.description.has_value());
      EXPECT_FALSE(grant.allow_scope.has_value());
      EXPECT_FALSE(grant.deny_scope.has_value());
      EXPECT_FALSE(grant.platforms.has_value());
      EXPECT_FALSE(grant.version.has_value());
    }
  }
}

TEST(PermissionTables, PrefixesAndSeparatorsSortFirst) {
  struct Case {
    std::string_view table, earlier, later;
  };
  constexpr Case kCases[] = {
      {"core:event", "allow-emit", "allow-emit-to"},
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:tray", "allow-set-icon", "allow-set-icon-as-template"},
      {"core:tray", "allow-set-icon-with-as-template", "allow-set-menu"},
      {"core:webview", "allow-create-webview", "allow-create-webview-window"},
      {"core:window", "allow-set-max-size", "allow-set-maximizable"},
      {"core:window", "allow-set-min-size", "allow-set-minimizable"},
      {"core:window", "allow-is-maximizable", "allow-is-maximized"},
      {"core:window", "allow-set-title", "allow-set-title-bar-style"},
      {"core:window", "deny-set-max-size", "deny-set-maximizable"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::string(c.earlier));
    std::vector<std::string> ids = identifiers(table(c.table));
    auto earlier = std::find(ids.begin(), ids.end(), c.earlier);
    auto later = std::find(ids.begin(), ids.end(), c.later);
    ASSERT_NE(earlier, ids.end());
    ASSERT_NE(later, ids.end());
    EXPECT_EQ(earlier + 1, later);
  }
}

TEST(PermissionTables, LookupsFindTheirOwnTablesRecord) {
  struct Case {
    std::string_view table, identifier, command;
    bool allow;
  };
  constexpr Case kCases[] = {
      {"core:app", "deny-exit", "exit", false},
      {"core:app", "allow-exit", "exit", true},
      {"core:image", "deny-size", "size", false},
      {"core:menu", "allow-remove-at", "remove_at", true},
      {"core:window", "allow-set-title", "set_title", true},
      {"core:window", "allow-internal-toggle-maximize", "internal_toggle_maximize", true},
      {"core:window", "allow-toggle-maximize", "toggle_maximize", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::string(c.identifier));
    const CommandGrant* grant = table(c.table).permissions.find(c.identifier);
    ASSERT_NE(grant, nullptr);
    const std::vector<std::string> only{std::string(c.command)};
    EXPECT_EQ(c.allow ? grant->allowed : grant->denied, only);
    EXPECT_TRUE((c.allow ? grant->denied : grant->allowed).empty());
  }
}

TEST(PermissionTables, SharedIdentifiersAreSeparateRecords) {
  const CommandGrant* image = table("core:image").permissions.find("allow-new");
  const CommandGrant* menu = table("core:menu").permissions.find("allow-new");
  const CommandGrant* tray = table("core:tray").permissions.find("allow-new");
  ASSERT_TRUE(image && menu && tray);
  EXPECT_NE(image, menu);
  EXPECT_NE(menu, tray);
  EXPECT_NE(image, tray);
  for (const CommandGrant* grant : {image, menu, tray}) {
    EXPECT_EQ(grant->allowed, std::vector<std::string>{"new"});
    EXPECT_TRUE(grant->denied.empty());
  }
  EXPECT_NE(table("core:resources").permissions.find("allow-close"),
            table("core:window").permissions.find("allow-close"));
  EXPECT_EQ(table("core:window").permissions.find("allow-new"), nullptr);
}

TEST(PermissionTables, TotalsOverAllTables) {
  std::size_t commands = 0;
  std::size_t permissions = 0;
  std::set<std::string> distinct;
  for (const auto& [key, got] : all_tables()) {
    permissions += got.permissions.size();
    for (const auto& [id, grant] : got.permissions) {
      for (const std::string& c : grant.allowed) {
        ++commands;
        distinct.insert(c);
      }
    }
  }
  EXPECT_EQ(commands, 165u);
  EXPECT_EQ(distinct.size(), 157u);
  EXPECT_EQ(permissions, 330u);
  EXPECT_TRUE(table("core").permissions.empty());
}

}  // namespace
}  // namespace vestral
