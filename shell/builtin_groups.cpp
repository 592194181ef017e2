// The built-in command groups: their names, the commands each serves, and small handlers. Most
// commands have no implementation in this shell and say so; the grants never let a page reach
// them anyway.
#include <filesystem>
#include <string>

#include "shell/command_group.hpp"
#include "shell/shell_core.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

using Commands = std::vector<std::string_view>;

Commands path_commands() {
  return {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"};
}

Commands event_commands() { return {"emit", "emit_to", "listen", "unlisten"}; }

Commands window_commands() {
  return {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
          "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
          "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
          "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
          "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
          "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
          "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
          "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
          "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
          "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
          "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
          "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme",
          "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
          "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
}

// Every web-view command but internal_toggle_devtools.
Commands webview_commands() {
  return {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews", "print",
          "reparent", "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
          "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
          "webview_position", "webview_show", "webview_size"};
}

// Every app command but register_listener and remove_listener.
Commands app_commands() {
  return {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
          "identifier", "name", "remove_data_store", "set_app_theme", "set_dock_visibility", "shell_version",
          "supports_multiple_windows", "version"};
}

Commands image_commands() { return {"from_bytes", "from_path", "new", "rgba", "size"}; }

Commands menu_commands() {
  return {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
          "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"};
}

CommandResult unavailable(const ShellHandle&, const CommandCall& call) {
  return std::unexpected(command_unavailable(call.command));
}

std::string version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

CommandResult app_handler(const ShellHandle& handle, const CommandCall& call) {
  if (call.command == "shell_version") return nlohmann::json(std::string(kShellVersion));
  if (call.command == "supports_multiple_windows") return nlohmann::json(true);
  const ShellCore* core = handle.core.get();
  if (core != nullptr) {
    if (call.command == "name") return nlohmann::json(core->release.name);
    if (call.command == "version") return nlohmann::json(version_text(core->release.version));
    if (call.command == "identifier") return nlohmann::json(core->settings.identifier);
  }
  return std::unexpected(command_unavailable(call.command));
}

CommandResult image_handler(const ShellHandle&, const CommandCall& call) {
  if (call.command == "from_bytes") {
    return std::unexpected(nlohmann::json("making an image from bytes needs ICO or PNG image support"));
  }
  if (call.command == "from_path") {
    return std::unexpected(nlohmann::json("making an image from a file needs ICO or PNG image support"));
  }
  return std::unexpected(command_unavailable(call.command));
}

// --- path: the text operations on POSIX-style paths ---------------------------------------------

std::expected<std::string, nlohmann::json> path_argument(const CommandCall& call, const char* field) {
  const auto* payload = std::get_if<nlohmann::json>(&call.payload);
  if (payload == nullptr || !payload->is_object() || !payload->contains(field) || !(*payload)[field].is_string()) {
    return std::unexpected(nlohmann::json("command " + std::string(call.command) + " needs the text argument `" +
                                          field + "`"));
  }
  return (*payload)[field].get<std::string>();
}

// The path without trailing separators, the root kept.
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

CommandResult path_handler(const ShellHandle&, const CommandCall& call) {
  const std::string_view command = call.command;
  if (command == "join") {
    const auto* payload = std::get_if<nlohmann::json>(&call.payload);
    if (payload == nullptr || !payload->is_object() || !payload->contains("paths") || !(*payload)["paths"].is_array()) {
      return std::unexpected(nlohmann::json("command join needs the list argument `paths`"));
    }
    std::filesystem::path joined;
    for (const nlohmann::json& part : (*payload)["paths"]) {
      if (!part.is_string()) return std::unexpected(nlohmann::json("command join needs texts in `paths`"));
      joined /= part.get<std::string>();
    }
    const std::string text = joined.lexically_normal().generic_string();
    return nlohmann::json(text.empty() ? std::string(".") : text);
  }
  if (command != "basename" && command != "dirname" && command != "extname" && command != "normalize" &&
      command != "is_absolute") {
    return std::unexpected(command_unavailable(command));
  }
  std::expected<std::string, nlohmann::json> path = path_argument(call, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  if (command == "is_absolute") return nlohmann::json(!path->empty() && path->front() == '/');
  if (command == "normalize") {
    const std::string text = std::filesystem::path(*path).lexically_normal().generic_string();
    return nlohmann::json(text.empty() ? std::string(".") : text);
  }
  const std::filesystem::path trimmed(without_trailing_separators(*path));
  if (command == "dirname") {
    if (trimmed.empty() || trimmed == "/") return std::unexpected(nlohmann::json("the path has no parent folder"));
    const std::string parent = trimmed.parent_path().generic_string();
    return nlohmann::json(parent.empty() ? std::string(".") : parent);
  }
  if (command == "extname") {
    const std::string extension = trimmed.filename().extension().string();
    if (extension.size() < 2) return std::unexpected(nlohmann::json("the path has no extension"));
    return nlohmann::json(extension.substr(1));
  }
  // basename, with an optional extension to strip.
  std::string name = trimmed.filename().string();
  if (name.empty()) return std::unexpected(nlohmann::json("the path has no final component"));
  const auto* payload = std::get_if<nlohmann::json>(&call.payload);
  if (payload != nullptr && payload->is_object() && payload->contains("ext") && (*payload)["ext"].is_string()) {
    const std::string ext = (*payload)["ext"].get<std::string>();
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  }
  return nlohmann::json(name);
}

// --- channel ----------------------------------------------------------------------------------

CommandResult channel_handler(const ShellHandle&, const CommandCall& call) {
  const HttpHeader* header = find_header(call.headers, kChannelIdHeader);
  if (header == nullptr) return std::unexpected(nlohmann::json("missing channel id header"));
  const std::optional<std::uint32_t> id = parse_decimal_u32(header->value);
  if (!id) return std::unexpected(nlohmann::json("invalid channel id header"));
  std::optional<InvokeBody> data = call.channel_queue.take(*id);
  if (!data) return std::unexpected(nlohmann::json("data not found"));
  return std::move(*data);
}

CommandGroup group(std::string name, Commands commands, GroupHandler handler) {
  CommandGroup made;
  made.name = std::move(name);
  made.commands = std::move(commands);
  made.handler = std::move(handler);
  made.setup = [](const ShellHandle&, const nlohmann::json&) -> std::expected<void, std::string> { return {}; };
  return made;
}

}  // namespace

CommandGroup make_command_group(BuiltinGroup which) {
  switch (which) {
    case BuiltinGroup::Path: return group("path", path_commands(), path_handler);
    case BuiltinGroup::Event: return group("event", event_commands(), unavailable);
    case BuiltinGroup::Window: return group("window", window_commands(), unavailable);
    case BuiltinGroup::Webview: return group("webview", webview_commands(), unavailable);
    case BuiltinGroup::App: return group("app", app_commands(), app_handler);
    case BuiltinGroup::Resources: return group("resources", {"close"}, unavailable);
    case BuiltinGroup::Image: return group("image", image_commands(), image_handler);
    case BuiltinGroup::Menu: return group("menu", menu_commands(), unavailable);
    case BuiltinGroup::Channel: return group(std::string(kChannelGroupName), {"fetch"}, channel_handler);
  }
  return group("", {}, unavailable);
}

}  // namespace vestral
