// The packaging defaults and the one rule of the security section that the shell asks at run time.
#include "context/app_settings.hpp"

#include <algorithm>

namespace vestral {

// A bool rule answers for every directive: true means none may be modified, false means all may. A
// list names the directives to leave alone, so "style-src" against {"style-src"} gives false while
// "script-src" gives true, and an empty list lets every directive be modified.
bool may_modify_directive(const AssetPolicyModification& rule, std::string_view directive) {
  if (const bool* all = std::get_if<bool>(&rule)) return !*all;
  const auto& kept = std::get<std::vector<std::string>>(rule);
  return std::find(kept.begin(), kept.end(), directive) == kept.end();
}

// The packaging defaults differ from the types' member defaults: this gives release "1" where a
// value-initialised RpmPackaging has an empty release.
RpmPackaging rpm_packaging_defaults() {
  return RpmPackaging{.release = std::string("1"), .epoch = 0, .files = make_keyed_hash_map<LocalPath>()};
}

MacosPackaging macos_packaging_defaults() {
  // Turns the hardened runtime on, although a value-initialised MacosPackaging leaves it off, and
  // leaves the disk image window position unset.
  return MacosPackaging{.minimum_system_version = std::string("10.13"),
                        .dmg_window_size = {660, 400},
                        .dmg_app_position = {180, 170},
                        .dmg_applications_folder_position = {480, 170},
                        .dmg_window_position = std::nullopt,
                        .hardened_runtime = true,
                        .files = make_keyed_hash_map<LocalPath>()};
}

IosPackaging ios_packaging_defaults() {
  return IosPackaging{.minimum_system_version = std::string("15.0")};
}

}  // namespace vestral
