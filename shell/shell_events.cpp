// What the backend calls on the loop's thread: the first turn's setup, the scheme requests, the
// message channel and the end of the windows.
#include <mutex>

#include "lib/url/web_address.hpp"
#include "runtime/fatal.hpp"
#include "shell/app_paths.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/backend.hpp"
#include "shell/bridge_request.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_core.hpp"

namespace vestral {

namespace {

// The base is parsed on its own first, so a bad base and a bad path give different messages; the
// parsed base is then passed in the options so that a relative path resolves against it.
std::expected<std::string, std::string> relative_address(std::string_view base_text, std::string_view path) {
  std::expected<WebAddress, AddressError> base = parse_web_address(AddressParseOptions{}, base_text);
  if (!base) return std::unexpected("invalid page address base `" + std::string(base_text) + "`");
  std::expected<WebAddress, AddressError> address = parse_web_address(AddressParseOptions{&*base}, path);
  if (!address) {
    return std::unexpected("invalid page address `" + std::string(path) + "`: " +
                           std::string(address_error_name(address.error())));
  }
  return address->text();
}

// An outside address is loaded as it is; a page of the application comes from the frontend's web
// address when it has one, from the asset scheme otherwise.
std::expected<std::string, std::string> start_address(const AppSettings& settings, const PageAddress& url) {
  // External and custom-protocol pages keep their own address text and are never resolved against
  // anything.
  if (const auto* external = std::get_if<ExternalPage>(&url)) return external->address.text();
  if (const auto* custom = std::get_if<CustomProtocolPage>(&url)) return custom->address.text();
  const std::string& path = std::get<AppPage>(url).path.text;
  const std::optional<FrontendSource>& source = settings.build.frontend_source;
  // A frontend source that is not a web address falls through to the asset scheme's address below.
  if (source) {
    if (const auto* web = std::get_if<WebAddress>(&*source)) return relative_address(web->text(), path);
  }
  // The app address carries no trailing slash; one is added so the page path resolves beneath it.
  return relative_address(std::string(backend::facts().app_address) + "/", path);
}

std::vector<std::string> group_page_scripts(ShellCore& core) {
  std::vector<std::string> scripts;
  // The registry's lock is held for the whole walk; the scripts are copied out, so the lock is
  // already released when the caller composes the page scripts.
  std::lock_guard<std::mutex> guard(core.command_groups.lock());
  for (const std::shared_ptr<CommandGroup>& group : core.command_groups.groups()) {
    if (group->page_script) scripts.push_back(*group->page_script);
  }
  return scripts;
}

// The page address is resolved first, then the data directory; either failure, like a failed
// creation, halts the process with a "Failed to setup app:" message.
void create_configured_window(ShellCore& core, const WindowSpec& spec) {
  std::expected<std::string, std::string> address = start_address(core.settings, spec.url);
  if (!address) halt_with_message("Failed to setup app: " + address.error());
  // A data directory named in the spec wins; otherwise the app's local data folder is resolved
  // from the identifier, the directories override and the process environment.
  std::expected<std::string, std::string> data_directory =
      spec.data_directory ? std::expected<std::string, std::string>(spec.data_directory->text)
                          : resolve_app_folder(AppFolder::LocalData, core.settings.identifier,
                                               core.settings.app.app_directories_override,
                                               process_environment_lookup());
  if (!data_directory) halt_with_message("Failed to setup app: " + data_directory.error());

  // One web view per window, labelled like it.
  const std::string& label = spec.label;
  const std::vector<std::string> group_scripts = group_page_scripts(core);
  // The request points at the spec and the default icon instead of holding them, and the icon
  // pointer is nullptr when no default icon is set.
  WindowRequest request{
      &spec,
      std::move(*address),
      core.default_window_icon ? &*core.default_window_icon : nullptr,
      compose_page_scripts(PageScriptInputs{core.bridge_script, core.settings.app.security.freeze_prototype, label,
                                            label, group_scripts, &core.plugin_scripts}),
      std::move(*data_directory)};
  // The window's record lists one web view with its own label, which window_destroyed later reads
  // to erase that web view too; insert_or_assign replaces any earlier record of the same label.
  core.windows.insert_or_assign(label, WindowEntry{{label}});
  core.webviews.insert_or_assign(label, WebviewEntry{label});
  if (std::expected<void, std::string> made = backend::create_window(core, request); !made) {
    halt_with_message("Failed to setup app: " + made.error());
  }
}

}  // namespace

namespace shell_events {

// Does its work once: setup_pending is cleared before anything else, so later turns return at
// once. The configured windows exist and the assets are prepared before the app's setup runs, and
// a failed setup halts the process.
void loop_started(ShellCore& core) {
  ShellApp* app = core.app;
  if (app == nullptr || !app->setup_pending) return;
  app->setup_pending = false;
  for (const WindowSpec& spec : core.settings.app.windows) {
    if (spec.create) create_configured_window(core, spec);
  }
  core.assets.prepare();
  if (app->setup) {
    if (std::expected<void, std::string> done = app->setup(app->handle); !done) {
      halt_with_message("Failed to setup app: " + done.error());
    }
  }
}

std::optional<SchemeResponse> bridge_request(ShellCore& core, const SchemeRequest& request) {
  // The registered scheme names are gathered again for each request.
  const std::vector<std::string> schemes = registered_scheme_names(core, backend::facts());
  return handle_bridge_request(bridge_context(core, schemes), request);
}

SchemeResponse asset_request(ShellCore& core, const SchemeRequest& request) {
  return handle_asset_request(AssetSchemeContext{core.assets, core.settings.app.security}, request);
}

std::optional<std::string> channel_message(ShellCore& core, std::string_view webview_label,
                                           std::string_view page_address, std::string_view message) {
  const std::vector<std::string> schemes = registered_scheme_names(core, backend::facts());
  return handle_channel_message(bridge_context(core, schemes), webview_label, page_address, message);
}

// Erases the window and every web view its record lists. The exit is asked for only when no window
// is left, none is already under way and allow_exit(0) agrees; exiting is set first, so a later
// destruction never asks again.
void window_destroyed(ShellCore& core, std::string_view label) {
  if (const auto window = core.windows.find(label); window != core.windows.end()) {
    for (const std::string& webview : window->second.webviews) {
      if (const auto found = core.webviews.find(std::string_view(webview)); found != core.webviews.end()) {
        core.webviews.erase(found);
      }
    }
    core.windows.erase(window);
  }
  if (core.windows.empty() && !core.exiting && core.allow_exit(0)) {
    core.exiting = true;
    backend::request_exit(0);
  }
}

void exit_cleanup(ShellCore& core) {
  // With exiting set, a window_destroyed call after this point never requests another exit.
  core.exiting = true;
  core.webviews.clear();
  core.windows.clear();
  core.listeners.clear();
}

}  // namespace shell_events

}  // namespace vestral
