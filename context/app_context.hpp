// Everything the shell needs from the program, built once on the context thread and moved to the
// shell, which owns it until the process ends.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "context/app_settings.hpp"
#include "context/assets.hpp"
#include "context/move_only.hpp"
#include "context/permissions/access_gate.hpp"
#include "context/release_info.hpp"
#include "context/window_icon.hpp"

namespace vestral {

struct AppContext {
  AppSettings settings;
  ReleaseInfo release;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconBitmap> default_window_icon;
  AccessGate access_gate;
  AssetProvider assets;
  std::optional<std::vector<std::string_view>> plugin_scripts;
  [[no_unique_address]] MoveOnly move_only{};
};

// Builds the whole context into *out (uninitialised storage) and takes the table over. A failed
// parse is a fatal error reported at `origin`, the place in the entry that asked for the context;
// *out is written only once every part stands.
void build_app_context(AppContext* out, PackedAssetTable table, std::source_location origin);

// What the context thread runs: build_app_context and nothing else.
AppContext* call_context_closure(AppContext* out, PackedAssetTable table, std::source_location origin);

}  // namespace vestral
