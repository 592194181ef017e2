// Pixel work shared by the icon loaders: size rules, the mask fallback, the channel swap,
// and the warning a failed load turns into.
#include "context/window_icon_steps.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace vestral {

int icon_side_from_metric(int metric) { return metric > 0 ? metric : kFallbackIconSide; }

std::optional<std::size_t> icon_buffer_size(std::uint32_t width, std::uint32_t height) {
  // An allocation can never exceed the signed range of the address space.
  constexpr auto kLimit = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
  std::size_t size = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             &size) ||
      __builtin_mul_overflow(size, std::size_t{4}, &size) || size > kLimit) {
    return std::nullopt;
  }
  return size;
}

bool lacks_alpha(std::span<const std::uint8_t> pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) return false;
  }
  return true;
}

void alpha_from_mask(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> mask) {
  const std::size_t count = std::min(pixels.size(), mask.size()) / 4;
  for (std::size_t i = 0; i < count; ++i) {
    pixels[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
}

void swap_red_and_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
  }
}

std::string icon_warning_text(const IconError& error) {
  std::string text = "failed to load the default window icon from the application icon resource: ";
  text += error.text;
  return text;
}

std::optional<IconBitmap> icon_or_nothing(std::expected<IconBitmap, IconError> result) {
  if (result) return std::move(*result);
  // The shell would log this as a warning; with no log sink the record goes nowhere.
  [[maybe_unused]] const std::string warning = icon_warning_text(result.error());
  return std::nullopt;
}

}  // namespace vestral
