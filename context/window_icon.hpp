// The default window icon: the executable's icon turned into plain RGBA pixels that the
// shell hands to the windows it creates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vestral {

struct IconBitmap {
  std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom, no padding
  std::uint32_t width;
  std::uint32_t height;
};

// Loads the product icon at the system's icon size. Absent when it cannot be loaded;
// the failure is never reported to the user.
std::optional<IconBitmap> icon_group_to_bitmap();

}  // namespace vestral
