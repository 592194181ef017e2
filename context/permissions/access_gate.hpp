// The resolved grants and the gate that the shell asks, for every command a
// page sends, whether that command may run for that window, web view and
// page origin. The gate also keeps the permission tables it was built from.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "context/move_only.hpp"
#include "context/permissions/grants.hpp"
#include "context/permissions/sorted_text_map.hpp"
#include "lib/url/web_address.hpp"

namespace vestral {

enum class OriginKind { Local, Remote };

// Where a request comes from; a remote origin carries the page's address.
struct RequestOrigin {
  OriginKind kind;
  std::optional<WebAddress> address;
};

// Execution contexts of a grant. A remote grant applies to pages whose full
// address text matches its glob pattern.
struct LocalContext {};
struct RemoteContext {
  std::string address_pattern;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

// Where one grant of a command applies. Label patterns are globs.
struct CommandEntry {
  ExecutionContext context;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

struct ScopeEntry {
  std::vector<JsonValue> allowed;
  std::vector<JsonValue> denied;
};

// The grants in force, keyed by the full command text a page sends
// ("plugin:<group>|<command>", or the bare name of an application command).
struct CommandAccessTable {
  SortedTextMap<std::vector<CommandEntry>> allowed_commands;
  SortedTextMap<std::vector<CommandEntry>> denied_commands;
  std::map<std::uint64_t, ScopeEntry> command_scopes;
  SortedTextMap<ScopeEntry> global_scopes;  // by command-group name
  bool has_app_table = false;  // the application's own commands are under the gate too
  [[no_unique_address]] MoveOnly move_only{};
};

// Scope values already read by commands, by value type, behind a lock.
// Boxed so that the gate holding it stays movable.
class ScopeValueStore {
 public:
  ScopeValueStore() : state_(std::make_unique<State>()) {}

  std::size_t size() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->values.size();
  }
  bool empty() const { return size() == 0; }

 private:
  struct State {
    std::mutex lock;
    std::map<std::type_index, std::any> values;
  };
  std::unique_ptr<State> state_;
};

// "allowed" with the entries that apply, or refused (no entries).
struct GateAnswer {
  bool allowed;
  std::vector<const CommandEntry*> entries;  // point into the gate
};

class AccessGate {
 public:
  AccessGate(AccessGate&&) = default;
  AccessGate& operator=(AccessGate&&) = default;
  AccessGate(const AccessGate&) = delete;
  AccessGate& operator=(const AccessGate&) = delete;

  // A matching deny entry refuses whatever the labels; otherwise the allow
  // entries whose context matches and whose window or web-view label
  // patterns match make the answer, and none refuses.
  GateAnswer answer(std::string_view command, std::string_view window_label,
                    std::string_view webview_label, const RequestOrigin& origin) const;

  bool has_app_table() const { return has_app_table_; }
  const SortedTextMap<PluginGrantTable>& permission_tables() const { return permission_tables_; }
  const SortedTextMap<std::vector<CommandEntry>>& allowed_commands() const {
    return allowed_commands_;
  }
  const SortedTextMap<std::vector<CommandEntry>>& denied_commands() const {
    return denied_commands_;
  }
  const std::map<std::uint64_t, ScopeEntry>& command_scopes() const { return command_scopes_; }
  const SortedTextMap<ScopeEntry>& global_scopes() const { return global_scopes_; }
  const std::map<std::uint64_t, ScopeValueStore>& command_scope_stores() const {
    return command_scope_stores_;
  }
  const ScopeValueStore& global_scope_store() const { return global_scope_store_; }

 private:
  friend AccessGate build_access_gate(SortedTextMap<PluginGrantTable> tables,
                                      CommandAccessTable grants);
  AccessGate() = default;

  SortedTextMap<PluginGrantTable> permission_tables_;
  SortedTextMap<std::vector<CommandEntry>> allowed_commands_;
  SortedTextMap<std::vector<CommandEntry>> denied_commands_;
  std::map<std::uint64_t, ScopeEntry> command_scopes_;
  SortedTextMap<ScopeEntry> global_scopes_;
  bool has_app_table_ = false;
  std::map<std::uint64_t, ScopeValueStore> command_scope_stores_;
  ScopeValueStore global_scope_store_;
};

// Takes both over whole; makes one empty store per command-scope number and
// one empty global store.
AccessGate build_access_gate(SortedTextMap<PluginGrantTable> tables, CommandAccessTable grants);

}  // namespace vestral
