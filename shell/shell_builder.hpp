// The shell's application builder: the settings a run starts from, and run(), which builds the
// shell from the context and drives the event loop on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "runtime/keyed_hash_map.hpp"
#include "shell/command_group.hpp"
#include "shell/shell_core.hpp"
#include "shell/shell_error.hpp"

namespace vestral {

// A menu the builder would install; the program gives none.
struct MenuSpec {
  std::string id;
};

class ShellBuilder {
 public:
  // A fresh bridge key (16 random bytes as 20 characters of Z85), the page-bridge script rendered
  // with it, no command groups, an application handler that handles nothing, no custom schemes,
  // a setup step that succeeds, no menu, run-anywhere off, device events only while focused.
  static ShellBuilder with_defaults();

  ShellBuilder(ShellBuilder&&) = default;
  ShellBuilder& operator=(ShellBuilder&&) = default;
  ShellBuilder(const ShellBuilder&) = delete;
  ShellBuilder& operator=(const ShellBuilder&) = delete;

  // Builds the shell and runs its event loop; returns only when building fails (whatever was
  // built is released by then).
  [[nodiscard]] ShellError run(AppContext context) &&;

  const std::string& bridge_key() const { return bridge_key_; }
  const std::string& page_bridge_script() const { return bridge_script_; }
  const std::vector<CommandGroup>& command_groups() const { return groups_; }
  const AppCommandHandler& app_handler() const { return app_handler_; }
  const KeyedHashMap<CustomScheme>& custom_schemes() const { return custom_schemes_; }
  const SetupStep& setup() const { return setup_; }
  const std::optional<MenuSpec>& menu() const { return menu_; }
  bool run_anywhere() const { return run_anywhere_; }
  DeviceEventFilter device_event_filter() const { return device_event_filter_; }

 private:
  ShellBuilder() = default;

  std::string bridge_key_;
  std::string bridge_script_;
  std::vector<CommandGroup> groups_;  // a builder's own groups: with_defaults gives none, nothing adds one
  AppCommandHandler app_handler_;
  KeyedHashMap<CustomScheme> custom_schemes_;
  SetupStep setup_;
  std::optional<MenuSpec> menu_;      // with_defaults gives none and nothing sets one
  bool run_anywhere_ = false;
  DeviceEventFilter device_event_filter_ = DeviceEventFilter::Unfocused;
};

// Sets WEBVIEW2_BROWSER_EXECUTABLE_FOLDER for a fixed-runtime install mode; anything else is
// left alone.
void point_webview_runtime(const AppSettings& settings);

}  // namespace vestral
