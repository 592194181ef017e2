// The parts of the icon conversion that need no platform API: the Windows loader calls
// them, and tests check them on any system.
#pragma once

#include "context/window_icon.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace vestral {

struct IconError {
  std::string text;
};

inline constexpr int kFallbackIconSide = 32;

// A system icon metric of zero or less means the usual 32 pixels.
int icon_side_from_metric(int metric);

// width * height * 4, or absent when it does not fit an allocation.
std::optional<std::size_t> icon_buffer_size(std::uint32_t width, std::uint32_t height);

// True when every fourth byte is 0, i.e. the bitmap carries no alpha at all.
bool lacks_alpha(std::span<const std::uint8_t> pixels);

// Opaque where the mask pixel's first byte is 0, transparent elsewhere, over the pixels
// both buffers have.
void alpha_from_mask(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask);

// Blue-green-red-alpha to red-green-blue-alpha, in place.
void swap_red_and_blue(std::span<std::uint8_t> pixels);

std::string icon_warning_text(const IconError& error);

// The icon on success; otherwise the warning record is made and dropped, since no log
// sink is installed, and the icon is absent.
std::optional<IconBitmap> icon_or_nothing(std::expected<IconBitmap, IconError> result);

// Decodes a PNG into RGBA rows, only when it is wanted_side pixels square. Linux builds
// only: there the icon is an embedded PNG, not a resource.
std::optional<IconBitmap> decode_icon_png(std::span<const std::uint8_t> png,
                                          std::uint32_t wanted_side);

}  // namespace vestral
