// The records of a command group's permission table: single permissions, named
// groups of them, and the table that holds both. They describe what could be
// granted; the access gate carries them beside the grants that are in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/move_only.hpp"
#include "context/permissions/sorted_text_map.hpp"

namespace vestral {

using JsonValue = nlohmann::json;

// One permission: the commands it allows or denies, and what it would grant.
// Every optional field distinguishes absent from empty.
struct CommandGrant {
  std::string identifier;                              // kebab case, unique in its table
  std::vector<std::string> allowed;                    // command names, snake case
  std::vector<std::string> denied;
  std::optional<std::string> description;
  std::optional<std::vector<JsonValue>> allow_scope;
  std::optional<std::vector<JsonValue>> deny_scope;
  std::optional<std::vector<std::uint8_t>> platforms;  // one-byte platform codes
  std::optional<std::uint64_t> version;                // never zero when present
  [[no_unique_address]] MoveOnly move_only{};
};

// A named set of permissions. Members keep the order they are written in and
// are not resolved against any table.
struct GrantGroup {
  std::string identifier;
  std::string description;  // always present, possibly empty
  std::vector<std::string> members;
  [[no_unique_address]] MoveOnly move_only{};
};

// One command group's permission table.
struct PluginGrantTable {
  std::optional<GrantGroup> default_group;
  SortedTextMap<CommandGrant> permissions;  // keyed by identifier
  SortedTextMap<GrantGroup> named_groups;   // groups other than the default one
  std::optional<JsonValue> global_scope_schema;
  [[no_unique_address]] MoveOnly move_only{};
};

}  // namespace vestral
