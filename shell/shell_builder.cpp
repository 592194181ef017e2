// Building the shell: the builder's defaults and the ordered steps of run(), which end in the
// event loop.
#include "shell/shell_builder.hpp"

#include <array>
#include <filesystem>

#include "lib/z85/z85.hpp"
#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/process_info.hpp"
#include "runtime/random.hpp"
#include "runtime/start.hpp"
#include "runtime/thread.hpp"
#include "shell/page_scripts.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

constexpr BuiltinGroup kBuiltinOrder[] = {BuiltinGroup::Path,    BuiltinGroup::Event,     BuiltinGroup::Window,
                                          BuiltinGroup::Webview, BuiltinGroup::App,       BuiltinGroup::Resources,
                                          BuiltinGroup::Image,   BuiltinGroup::Menu};

constexpr const char* kRuntimeFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

std::string new_bridge_key() {
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  return z85_encode(bytes);
}

WebAddress backend_app_address() {
  std::expected<WebAddress, AddressError> parsed = parse_web_address({}, backend::facts().app_address);
  if (!parsed) halt_with_message("the backend's application address does not parse");
  return std::move(*parsed);
}

// Groups hold handles to the core that holds them; leaving run() any way but through the end of
// the process breaks that ring so everything built is released.
class ReleaseGroupsOnLeave {
 public:
  explicit ReleaseGroupsOnLeave(ShellCore& core) : core_(core) {}
  ReleaseGroupsOnLeave(const ReleaseGroupsOnLeave&) = delete;
  ReleaseGroupsOnLeave& operator=(const ReleaseGroupsOnLeave&) = delete;
  ~ReleaseGroupsOnLeave() {
    std::vector<std::shared_ptr<CommandGroup>> released;
    {
      std::lock_guard<std::mutex> guard(core_.command_groups.lock());
      released.swap(core_.command_groups.groups());
    }
  }

 private:
  ShellCore& core_;
};

}  // namespace

ShellBuilder ShellBuilder::with_defaults() {
  ShellBuilder builder;
  builder.bridge_key_ = new_bridge_key();
  builder.bridge_script_ = render_page_bridge(builder.bridge_key_, backend::facts().bridge_roads);
  builder.app_handler_ = [](const CommandCall&) -> std::optional<CommandResult> { return std::nullopt; };
  builder.custom_schemes_ = make_keyed_hash_map<CustomScheme>();
  builder.setup_ = [](const ShellHandle&) -> std::expected<void, std::string> { return {}; };
  return builder;
}

void point_webview_runtime(const AppSettings& settings) {
  const auto* fixed = std::get_if<FixedRuntime>(&settings.packaging.windows.webview_install_mode);
  if (fixed == nullptr) return;
  const std::optional<std::filesystem::path> folder = executable_folder();
  if (!folder) return;
  const std::string value = (*folder / fixed->path.text).string();
  if (std::expected<void, IoError> set = set_environment_variable(kRuntimeFolderVariable, value); !set) {
    const IoError error = set.error();
    halt_with_message("failed to set environment variable `" + debug_quoted(kRuntimeFolderVariable) + "` to `" +
                      debug_quoted(value) + "`: " + error.display_text());
  }
}

ShellError ShellBuilder::run(AppContext context) && {
  // 1. The central state.
  auto core = std::make_shared<ShellCore>(
      std::move(context), ShellBuilderParts{std::move(bridge_key_), std::move(bridge_script_),
                                            std::move(app_handler_), std::move(custom_schemes_)});

  // 2. The message hook shares the menu tables.
  MessageHook message_hook{core->menus};
  const ReleaseGroupsOnLeave release_groups(*core);

  // 3. A fixed web-view runtime beside the executable, before anything asks for the runtime.
  point_webview_runtime(core->settings);

  // 4. The event loop, bound to this thread.
  if (!run_anywhere_ && !on_first_thread()) return ShellError::runtime(RuntimeCause::off_first_thread());
  if (std::expected<void, ShellError> opened =
          backend::open_event_loop(*core, LoopOptions{run_anywhere_, device_event_filter_});
      !opened) {
    return std::move(opened.error());
  }
  auto loop_record = std::make_shared<EventLoopRecord>();
  loop_record->thread_id = current_thread_id();
  ShellApp app{core, ShellHandle{core, loop_record}, std::move(setup_), true, std::move(message_hook)};

  // 5. The built-in groups, each initialised as it is added.
  for (const BuiltinGroup which : kBuiltinOrder) {
    if (std::expected<void, ShellError> added = add_command_group(core->command_groups, app.handle,
                                                                  core->settings.plugins, make_command_group(which));
        !added) {
      return std::move(added.error());
    }
  }

  // 6. The builder's menu would be installed here; with_defaults gives none and nothing sets one.

  // 7. Shared state, one object per type.
  keep_shell_state(core->state, std::make_shared<ProcessEnvironment>(read_process_environment()));
  keep_shell_state(core->state, std::make_shared<ScopeTable>());
  keep_shell_state(core->state, std::make_shared<ChannelQueue>());

  // 8. The channel group.
  if (std::expected<void, ShellError> added = add_command_group(core->command_groups, app.handle,
                                                                core->settings.plugins,
                                                                make_command_group(BuiltinGroup::Channel));
      !added) {
    return std::move(added.error());
  }

  // 9. Every group again, in registration order, with the same handle as in step 5; no setup runs
  // twice. With this program's groups and empty settings map the pass changes nothing.
  {
    std::lock_guard<std::mutex> guard(core->command_groups.lock());
    for (const std::shared_ptr<CommandGroup>& group : core->command_groups.groups()) {
      if (std::expected<void, ShellError> done = init_command_group(*group, app.handle, core->settings.plugins);
          !done) {
        return std::move(done.error());
      }
    }
  }

  // 10. The loop; the process ends inside it. The record is noted again for a loop driven from
  // another thread than the one that opened it (run-anywhere); here both are the same.
  {
    std::lock_guard<std::mutex> guard(loop_record->lock);
    loop_record->thread_id = current_thread_id();
  }
  core->app = &app;
  backend::drive_event_loop(*core);
}

ShellCore::ShellCore(AppContext context, ShellBuilderParts parts)
    : settings(std::move(context.settings)),
      release(std::move(context.release)),
      app_icon(std::move(context.app_icon)),
      default_window_icon(std::move(context.default_window_icon)),
      gate(std::move(context.access_gate)),
      assets(std::move(context.assets)),
      plugin_scripts(std::move(context.plugin_scripts)),
      windows(make_keyed_hash_map<WindowEntry>()),
      webviews(make_keyed_hash_map<WebviewEntry>()),
      listeners(make_keyed_hash_map<std::vector<std::uint32_t>>()),
      bridge_key(std::move(parts.bridge_key)),
      bridge_script(std::move(parts.bridge_script)),
      app_handler(std::move(parts.app_handler)),
      custom_schemes(std::move(parts.custom_schemes)),
      app_address(backend_app_address()) {}

bool MessageHook::translate(const void* message) const {
  (void)message;
  std::lock_guard<std::mutex> guard(menus->lock);
  // Accelerator tables exist only for installed menus.
  return false;
}

ProcessEnvironment read_process_environment() { return ProcessEnvironment{command_line_arguments()}; }

}  // namespace vestral
