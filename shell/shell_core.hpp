// The shell's central state: what the context moved in, the gate behind its lock, the group
// table, the state store and the window and web-view tables. One shared block per run; the
// backend and the command groups reach it by reference or through a ShellHandle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <expected>
#include <vector>

#include "context/app_context.hpp"
#include "runtime/keyed_hash_map.hpp"
#include "shell/backend.hpp"
#include "shell/command_group.hpp"

namespace vestral {

// The desktop shell's own version (the app group's `shell_version`).
inline constexpr std::string_view kShellVersion = "0.1.0";

// At most one shared object per type.
class StateStore {
 public:
  // Stores the object unless one of its type is there already; true when it was stored.
  template <class T>
  bool keep(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = items_.find(std::type_index(typeid(T)));
    return found == items_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::map<std::type_index, std::shared_ptr<void>> items_;
};

template <class T>
void keep_shell_state(StateStore& store, std::shared_ptr<T> object) {
  store.keep(std::move(object));
}

// The process's command line, read once by the shell while it is built.
struct ProcessEnvironment {
  std::vector<std::string> arguments;
};
ProcessEnvironment read_process_environment();

// Local paths that an asset protocol may serve; this shell has none.
struct ScopeTable {
  std::vector<LocalPath> allowed;
};

struct EventLoopRecord {
  std::mutex lock;
  std::uint64_t thread_id = 0;
};

// Menus with their accelerator tables; no menu is ever installed here.
struct MenuTables {
  std::mutex lock;
  std::vector<std::string> menu_ids;
};

// Offers each system message to the menus' accelerator tables before it is dispatched.
struct MessageHook {
  std::shared_ptr<MenuTables> menus;
  // True when a menu translated the message, which is then not dispatched.
  bool translate(const void* message) const;
};

struct CustomScheme {
  std::function<SchemeResponse(const SchemeRequest&)> handler;
};

using SetupStep = std::function<std::expected<void, std::string>(const ShellHandle&)>;

struct WindowEntry {
  std::vector<std::string> webviews;
};
struct WebviewEntry {
  std::string window_label;
};

struct ShellApp;

// What the builder hands to the core.
struct ShellBuilderParts {
  std::string bridge_key;
  std::string bridge_script;
  AppCommandHandler app_handler;
  KeyedHashMap<CustomScheme> custom_schemes;
};

class ShellCore {
 public:
  ShellCore(AppContext context, ShellBuilderParts parts);
  ShellCore(const ShellCore&) = delete;
  ShellCore& operator=(const ShellCore&) = delete;

  AppSettings settings;
  ReleaseInfo release;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconBitmap> default_window_icon;
  AccessGate gate;
  std::mutex gate_lock;
  AssetProvider assets;
  std::optional<std::vector<std::string_view>> plugin_scripts;

  std::shared_ptr<MenuTables> menus = std::make_shared<MenuTables>();
  CommandGroupTable command_groups;
  StateStore state;

  // Touched on the loop's thread only.
  KeyedHashMap<WindowEntry> windows;
  KeyedHashMap<WebviewEntry> webviews;
  KeyedHashMap<std::vector<std::uint32_t>> listeners;

  std::string bridge_key;
  std::string bridge_script;
  AppCommandHandler app_handler;
  KeyedHashMap<CustomScheme> custom_schemes;
  WebAddress app_address;   // the backend's, where the asset scheme serves the application's pages
  // Asked when the last window is gone; the default lets the loop end.
  std::function<bool(int status)> allow_exit = [](int) { return true; };

  ShellApp* app = nullptr;   // set while run() drives the loop
  bool exiting = false;
};

// What building makes and drive_event_loop runs.
struct ShellApp {
  std::shared_ptr<ShellCore> core;
  ShellHandle handle;
  SetupStep setup;
  bool setup_pending = true;
  MessageHook message_hook;
};

}  // namespace vestral
