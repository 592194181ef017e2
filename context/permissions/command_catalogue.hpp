// The command names of the built-in command groups, written once for both of their users: the
// permission tables make an "allow-" and a "deny-" permission of each command, and the shell's
// command groups serve them. A command that no group of this shell answers is marked so; its
// permissions exist all the same.
#pragma once

#include <span>
#include <string_view>

namespace vestral::command_catalogue {

// One command of a group, read alike by the permission tables and by the shell's command groups.
struct BuiltinCommand {
  // Snake case; the static assertion in tables.cpp requires it to be non-empty, made of lower-case
  // letters and underscores only, and strictly above the previous name in its list.
  std::string_view name;
  // Defaults to true so most entries are written as a bare name; false still yields both
  // permissions, and core:app's default group even allows register-listener.
  bool served_by_group = true;
};

// Each list in byte order of the names.
inline constexpr BuiltinCommand kApp[] = {
    {"app_hide"}, {"app_show"}, {"bundle_type"}, {"default_window_icon"}, {"exit"},
    {"fetch_data_store_identifiers"}, {"identifier"}, {"name"}, {"register_listener", false},
    {"remove_data_store"}, {"remove_listener", false}, {"set_app_theme"}, {"set_dock_visibility"},
    {"shell_version"}, {"supports_multiple_windows"}, {"version"},
};
// Four commands, so the core:event table gets eight permissions.
inline constexpr BuiltinCommand kEvent[] = {
    {"emit"}, {"emit_to"}, {"listen"}, {"unlisten"},
};
// "new" recurs in kMenu and kTray; names need only be unique within one list, since each list
// fills its own table.
inline constexpr BuiltinCommand kImage[] = {
    {"from_bytes"}, {"from_path"}, {"new"}, {"rgba"}, {"size"},
};
// Ordering example: "set_as_window_menu" precedes "set_as_windows_menu_for_nsapp" because '_'
// sorts below 's'.
inline constexpr BuiltinCommand kMenu[] = {
    {"append"}, {"create_default"}, {"get"}, {"insert"}, {"is_checked"}, {"is_enabled"}, {"items"},
    {"new"}, {"popup"}, {"prepend"}, {"remove"}, {"remove_at"}, {"set_accelerator"},
    {"set_as_app_menu"}, {"set_as_help_menu_for_nsapp"}, {"set_as_window_menu"},
    {"set_as_windows_menu_for_nsapp"}, {"set_checked"}, {"set_enabled"}, {"set_icon"}, {"set_text"},
    {"text"},
};
// "resolve" precedes "resolve_directory" because a prefix sorts before any longer text it starts.
inline constexpr BuiltinCommand kPath[] = {
    {"basename"}, {"dirname"}, {"extname"}, {"is_absolute"}, {"join"}, {"normalize"}, {"resolve"},
    {"resolve_directory"},
};
// A one-name list passes the order check trivially; its table holds allow-close and deny-close.
inline constexpr BuiltinCommand kResources[] = {
    {"close"},
};
// This shell has no tray group: these commands are permissions only.
inline constexpr BuiltinCommand kTray[] = {
    {"get_by_id"}, {"new"}, {"remove_by_id"}, {"set_icon"}, {"set_icon_as_template"},
    {"set_icon_with_as_template"}, {"set_menu"}, {"set_show_menu_on_left_click"},
    {"set_temp_dir_path"}, {"set_title"}, {"set_tooltip"}, {"set_visible"},
};
// internal_toggle_devtools is not served, yet core:webview's default group allows it.
inline constexpr BuiltinCommand kWebview[] = {
    {"clear_all_browsing_data"}, {"create_webview"}, {"create_webview_window"},
    {"get_all_webviews"}, {"internal_toggle_devtools", false}, {"print"}, {"reparent"},
    {"set_webview_auto_resize"}, {"set_webview_background_color"}, {"set_webview_focus"},
    {"set_webview_position"}, {"set_webview_size"}, {"set_webview_zoom"}, {"webview_close"},
    {"webview_hide"}, {"webview_position"}, {"webview_show"}, {"webview_size"},
};
// "set_icon" precedes "set_ignore_cursor_events" because 'c' sorts below 'g'; a name placed out of
// order anywhere here fails compilation through the check in tables.cpp.
inline constexpr BuiltinCommand kWindow[] = {
    {"activity_name"}, {"available_monitors"}, {"center"}, {"close"}, {"create"},
    {"current_monitor"}, {"cursor_position"}, {"destroy"}, {"get_all_windows"}, {"hide"},
    {"inner_position"}, {"inner_size"}, {"internal_toggle_maximize"}, {"is_always_on_top"},
    {"is_closable"}, {"is_decorated"}, {"is_enabled"}, {"is_focused"}, {"is_fullscreen"},
    {"is_maximizable"}, {"is_maximized"}, {"is_minimizable"}, {"is_minimized"}, {"is_resizable"},
    {"is_visible"}, {"maximize"}, {"minimize"}, {"monitor_from_point"}, {"outer_position"},
    {"outer_size"}, {"primary_monitor"}, {"request_user_attention"}, {"scale_factor"},
    {"scene_identifier"}, {"set_always_on_bottom"}, {"set_always_on_top"}, {"set_background_color"},
    {"set_badge_count"}, {"set_badge_label"}, {"set_closable"}, {"set_content_protected"},
    {"set_cursor_grab"}, {"set_cursor_icon"}, {"set_cursor_position"}, {"set_cursor_visible"},
    {"set_decorations"}, {"set_effects"}, {"set_enabled"}, {"set_focus"}, {"set_focusable"},
    {"set_fullscreen"}, {"set_fullscreen_on_monitor"}, {"set_icon"}, {"set_ignore_cursor_events"},
    {"set_max_size"}, {"set_maximizable"}, {"set_min_size"}, {"set_minimizable"},
    {"set_overlay_icon"}, {"set_position"}, {"set_progress_bar"}, {"set_resizable"}, {"set_shadow"},
    {"set_simple_fullscreen"}, {"set_size"}, {"set_size_constraints"}, {"set_skip_taskbar"},
    {"set_theme"}, {"set_title"}, {"set_title_bar_style"}, {"set_visible_on_all_workspaces"},
    {"show"}, {"start_dragging"}, {"start_resize_dragging"}, {"theme"}, {"title"},
    {"toggle_maximize"}, {"unmaximize"}, {"unminimize"},
};

}  // namespace vestral::command_catalogue
