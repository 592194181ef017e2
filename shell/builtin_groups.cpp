// The built-in command groups: their names, the commands each serves, and small handlers. Most
// commands have no implementation in this shell and say so; the grants never let a page reach
// them anyway.
#include <filesystem>
#include <span>
#include <string>

#include "context/permissions/command_catalogue.hpp"
#include "shell/command_group.hpp"
#include "shell/shell_core.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

using Commands = std::vector<std::string_view>;

// The names a group serves: its catalogue list, less the commands no group of this shell answers.
Commands served(std::span<const command_catalogue::BuiltinCommand> catalogue) {
  // Walks the catalogue in order and keeps only the entries flagged as served by a group, so the
  // group's command list keeps the catalogue's order.
  Commands names;
  for (const command_catalogue::BuiltinCommand& command : catalogue) {
    if (command.served_by_group) names.push_back(command.name);
  }
  return names;
}

// Handler for the groups whose commands this shell does not implement: every call fails with the
// command-unavailable error for that command.
CommandResult unavailable(const ShellHandle&, const CommandCall& call) {
  return std::unexpected(command_unavailable(call.command));
}

// Builds the semantic-version text, adding the pre-release after "-" and the build after "+" only
// when they are set; for example 1.2.3 with pre "beta" and build "7" gives "1.2.3-beta+7".
std::string version_text(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

// The first two commands are answered from constants, so they work even when the handle has no
// core; name, version and identifier need the core and fall through to the unavailable error
// without one.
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
  // Fails unless the payload is a JSON object whose `field` member is a string; binary payloads
  // and other shapes get the same message naming the command and the field.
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

// Paths are handled as text with std::filesystem lexical operations only; the file system itself
// is never consulted.
CommandResult path_handler(const ShellHandle&, const CommandCall& call) {
  const std::string_view command = call.command;
  if (command == "join") {
    const auto* payload = std::get_if<nlohmann::json>(&call.payload);
    if (payload == nullptr || !payload->is_object() || !payload->contains("paths") || !(*payload)["paths"].is_array()) {
      return std::unexpected(nlohmann::json("command join needs the list argument `paths`"));
    }
    // Each part is appended with operator/=, so an absolute part replaces what came before: ["a",
    // "/b"] joins to "/b", and ["a", "b/../c"] to "a/c".
    std::filesystem::path joined;
    for (const nlohmann::json& part : (*payload)["paths"]) {
      if (!part.is_string()) return std::unexpected(nlohmann::json("command join needs texts in `paths`"));
      joined /= part.get<std::string>();
    }
    const std::string text = joined.lexically_normal().generic_string();
    // An empty result, such as an empty `paths` list, is reported as ".".
    return nlohmann::json(text.empty() ? std::string(".") : text);
  }
  // Any command outside the known set is refused here, before the `path` argument is read.
  if (command != "basename" && command != "dirname" && command != "extname" && command != "normalize" &&
      command != "is_absolute") {
    return std::unexpected(command_unavailable(command));
  }
  std::expected<std::string, nlohmann::json> path = path_argument(call, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  // Absolute means only a leading '/'; an empty path is not absolute.
  if (command == "is_absolute") return nlohmann::json(!path->empty() && path->front() == '/');
  if (command == "normalize") {
    const std::string text = std::filesystem::path(*path).lexically_normal().generic_string();
    return nlohmann::json(text.empty() ? std::string(".") : text);
  }
  // Trailing separators are stripped first, so "/a/b/" is treated as "/a/b" by dirname, extname
  // and basename.
  const std::filesystem::path trimmed(without_trailing_separators(*path));
  if (command == "dirname") {
    // Empty and root paths have no parent; "//" also trims to "/" and is refused. Otherwise "/a/b"
    // gives "/a", and "a" gives an empty parent, reported as ".".
    if (trimmed.empty() || trimmed == "/") return std::unexpected(nlohmann::json("the path has no parent folder"));
    const std::string parent = trimmed.parent_path().generic_string();
    return nlohmann::json(parent.empty() ? std::string(".") : parent);
  }
  if (command == "extname") {
    // std::filesystem takes the extension from the last dot, so "x.tar.gz" gives "gz"; "file."
    // yields only "." and ".bashrc" yields none, and both fail the size check.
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
    // The extension is stripped only when it is a proper suffix: "b.txt" with ".txt" gives "b",
    // but a name equal to the extension is kept whole.
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  }
  return nlohmann::json(name);
}

// --- channel ----------------------------------------------------------------------------------

CommandResult channel_handler(const ShellHandle&, const CommandCall& call) {
  // Reads the channel id from its header as a decimal 32-bit number and hands back the body queued
  // under that id by the message road; a missing or malformed header and an unknown id each get
  // their own error.
  const HttpHeader* header = find_header(call.headers, kChannelIdHeader);
  if (header == nullptr) return std::unexpected(nlohmann::json("missing channel id header"));
  const std::optional<std::uint32_t> id = parse_decimal_u32(header->value);
  if (!id) return std::unexpected(nlohmann::json("invalid channel id header"));
  std::optional<InvokeBody> data = call.channel_queue.take(*id);
  if (!data) return std::unexpected(nlohmann::json("data not found"));
  return std::move(*data);
}

// Every built-in group gets a setup step that accepts any configuration and always succeeds.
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
    case BuiltinGroup::Path: return group("path", served(command_catalogue::kPath), path_handler);
    case BuiltinGroup::Event: return group("event", served(command_catalogue::kEvent), unavailable);
    case BuiltinGroup::Window: return group("window", served(command_catalogue::kWindow), unavailable);
    case BuiltinGroup::Webview: return group("webview", served(command_catalogue::kWebview), unavailable);
    case BuiltinGroup::App: return group("app", served(command_catalogue::kApp), app_handler);
    case BuiltinGroup::Resources: return group("resources", served(command_catalogue::kResources), unavailable);
    case BuiltinGroup::Image: return group("image", served(command_catalogue::kImage), image_handler);
    case BuiltinGroup::Menu: return group("menu", served(command_catalogue::kMenu), unavailable);
    // The channel group serves only "fetch", not a catalogue list.
    case BuiltinGroup::Channel: return group(std::string(kChannelGroupName), {"fetch"}, channel_handler);
  }
  // Reached only for a value outside the enumerators: a group with no name and no commands.
  return group("", {}, unavailable);
}

}  // namespace vestral
