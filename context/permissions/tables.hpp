// The built-in permission tables: "core", whose default group names the other
// tables' default groups, and one "core:<group>" table per command group.
#pragma once

#include "context/permissions/grants.hpp"
#include "context/permissions/sorted_text_map.hpp"

namespace vestral {

// Builds the ten tables, in byte order of their keys, each from its command
// list and its default group's member order.
SortedTextMap<PluginGrantTable> build_permission_tables();

}  // namespace vestral
