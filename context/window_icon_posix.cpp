// The default window icon on Linux: no resource section to load from, so the 32-pixel
// PNG is compiled into the program and decoded with libpng's simplified reader, which
// reports errors through the image record and never prints.
#include "context/window_icon_steps.hpp"

#include <png.h>

#include <cstddef>
#include <string>
#include <utility>

namespace vestral {

// Generated at build time from icons/32x32.png.
extern const std::uint8_t kEmbeddedIconPng[];
extern const std::size_t kEmbeddedIconPngSize;

namespace {

// There is no icon metric to consult here.
constexpr std::uint32_t kSystemIconSide = 32;

class PngImageGuard {
 public:
  explicit PngImageGuard(png_image& image) : image_(image) {}
  PngImageGuard(const PngImageGuard&) = delete;
  PngImageGuard& operator=(const PngImageGuard&) = delete;
  ~PngImageGuard() { png_image_free(&image_); }  // no-op once libpng has freed it

 private:
  png_image& image_;
};

std::string side_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::expected<IconBitmap, IconError> read_icon_png(std::span<const std::uint8_t> png,
                                                   std::uint32_t wanted_side) {
  if (png.empty()) return std::unexpected(IconError{"the icon image is empty"});

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngImageGuard guard(image);
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return std::unexpected(IconError{image.message});
  }
  // Checked before anything is allocated, so a forged header cannot ask for much.
  if (image.width != wanted_side || image.height != wanted_side) {
    return std::unexpected(IconError{"the icon image is " + side_text(image.width, image.height) +
                                     " pixels, not " + side_text(wanted_side, wanted_side)});
  }
  image.format = PNG_FORMAT_RGBA;
  const auto size = icon_buffer_size(image.width, image.height);
  if (!size) return std::unexpected(IconError{"the icon image size overflows"});

  IconBitmap bitmap{std::vector<std::uint8_t>(*size), image.width, image.height};
  // Row stride 0: rows packed, top to bottom.
  if (png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr) == 0) {
    return std::unexpected(IconError{image.message});
  }
  return bitmap;
}

}  // namespace

std::optional<IconBitmap> decode_icon_png(std::span<const std::uint8_t> png,
                                          std::uint32_t wanted_side) {
  return icon_or_nothing(read_icon_png(png, wanted_side));
}

std::optional<IconBitmap> icon_group_to_bitmap() {
  return decode_icon_png(std::span(kEmbeddedIconPng, kEmbeddedIconPngSize), kSystemIconSide);
}

}  // namespace vestral
