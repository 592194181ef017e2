// Building the access gate from the grants, and its answer for one request.
#include "context/permissions/access_gate.hpp"

#include <utility>

#include "context/permissions/glob_pattern.hpp"

namespace vestral {
namespace {

// A local grant matches every local origin whatever its address; a remote grant needs a remote
// origin and tests its pattern against the page's full address text.
bool context_matches(const ExecutionContext& context, const RequestOrigin& origin) {
  if (std::holds_alternative<LocalContext>(context)) return origin.kind == OriginKind::Local;
  // A remote origin whose address is unknown matches no remote grant.
  if (origin.kind != OriginKind::Remote || !origin.address.has_value()) return false;
  return glob_matches(std::get<RemoteContext>(context).address_pattern, origin.address->text());
}

// An empty pattern list matches nothing, so an entry without window or web-view patterns can never
// allow.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (glob_matches(pattern, label)) return true;
  }
  return false;
}

}  // namespace

GateAnswer AccessGate::answer(std::string_view command, std::string_view window_label,
                              std::string_view webview_label, const RequestOrigin& origin) const {
  // Deny entries are read before any allow entry is collected, and their label patterns are never
  // consulted.
  if (const std::vector<CommandEntry>* denied = denied_commands_.find(command)) {
    for (const CommandEntry& entry : *denied) {
      if (context_matches(entry.context, origin)) return GateAnswer{false, {}};
    }
  }
  GateAnswer result{false, {}};
  if (const std::vector<CommandEntry>* allowed = allowed_commands_.find(command)) {
    for (const CommandEntry& entry : *allowed) {
      if (context_matches(entry.context, origin) &&
          (any_matches(entry.window_patterns, window_label) ||
           any_matches(entry.webview_patterns, webview_label))) {
        // These point into allowed_commands_, so the answer must not outlive the gate.
        result.entries.push_back(&entry);
      }
    }
  }
  // An unlisted command and a listed one with no matching entry are both refused.
  result.allowed = !result.entries.empty();
  return result;
}

AccessGate build_access_gate(SortedTextMap<PluginGrantTable> tables, CommandAccessTable grants) {
  AccessGate gate;
  gate.permission_tables_ = std::move(tables);
  gate.allowed_commands_ = std::move(grants.allowed_commands);
  gate.denied_commands_ = std::move(grants.denied_commands);
  gate.command_scopes_ = std::move(grants.command_scopes);
  gate.global_scopes_ = std::move(grants.global_scopes);
  gate.has_app_table_ = grants.has_app_table;
  // command_scopes_ is ordered by number, so each new store goes at the end and the end hint is
  // always the right place.
  for (const auto& scope : gate.command_scopes_) {
    gate.command_scope_stores_.emplace_hint(gate.command_scope_stores_.end(), scope.first,
                                            ScopeValueStore{});
  }
  return gate;
}

}  // namespace vestral
