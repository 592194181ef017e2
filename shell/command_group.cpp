// The command-group table, group initialisation and the channel queue.
#include "shell/command_group.hpp"

#include <algorithm>
#include <array>

#include "runtime/random.hpp"

namespace vestral {

// A plain linear search over the command list, so each lookup costs one string comparison per
// served command.
bool CommandGroup::serves(std::string_view command) const {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// The returned shared_ptr keeps the group alive even if add_command_group later erases it from the
// table.
std::shared_ptr<CommandGroup> CommandGroupTable::find(std::string_view name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const std::shared_ptr<CommandGroup>& group : groups_) {
    if (group->name == name) return group;
  }
  return nullptr;
}

std::expected<void, ShellError> init_command_group(CommandGroup& group, const ShellHandle& handle,
                                                   const PluginSettingsMap& settings) {
  const auto found = settings.find(std::string_view(group.name));
  nlohmann::json own = found == settings.end() ? nlohmann::json(nullptr) : found->second;
  group.handle = handle;
  group.settings = own;
  ++group.init_count;
  if (group.setup) {
    // The setup is moved out and cleared before it runs, so a later init never runs it again, even
    // when this run fails. The explicit null is needed because a moved-from std::function is not
    // guaranteed empty.
    GroupSetup setup = std::move(group.setup);
    group.setup = nullptr;
    ++group.setup_runs;
    // On failure the handle, settings and init_count have already been updated on this group.
    if (std::expected<void, std::string> done = setup(group.handle, own); !done) {
      return std::unexpected(ShellError::plugin_initialization(group.name, std::move(done.error())));
    }
  }
  return {};
}

std::expected<void, ShellError> add_command_group(CommandGroupTable& table, const ShellHandle& handle,
                                                  const PluginSettingsMap& settings, CommandGroup group) {
  // The lock is held across initialisation, so the group's setup runs while the table is locked.
  std::lock_guard<std::mutex> guard(table.lock());
  if (std::expected<void, ShellError> done = init_command_group(group, handle, settings); !done) return done;
  auto& groups = table.groups();
  // A re-registered name is removed and the new group appended, so it moves to the end of the
  // order.
  std::erase_if(groups, [&](const std::shared_ptr<CommandGroup>& old) { return old->name == group.name; });
  groups.push_back(std::make_shared<CommandGroup>(std::move(group)));
  return {};
}

nlohmann::json command_unavailable(std::string_view command) {
  return "command " + std::string(command) + " is not available in this shell";
}

std::uint32_t ChannelQueue::push(InvokeBody body) {
  std::lock_guard<std::mutex> guard(lock_);
  std::uint32_t id = 0;
  // Random ids, so one frame cannot guess what another is about to fetch.
  do {
    std::array<std::uint8_t, 4> bytes{};
    fill_random(bytes);
    // Four random bytes are combined low byte first; the loop redraws only on a collision with a
    // pending id.
    id = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  } while (pending_.contains(id));
  pending_.emplace(id, std::move(body));
  return id;
}

std::optional<InvokeBody> ChannelQueue::take(std::uint32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = pending_.find(id);
  if (found == pending_.end()) return std::nullopt;
  InvokeBody body = std::move(found->second);
  // The entry is erased, so each id can be fetched only once; a second take returns nullopt.
  pending_.erase(found);
  return body;
}

std::size_t ChannelQueue::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pending_.size();
}

}  // namespace vestral
