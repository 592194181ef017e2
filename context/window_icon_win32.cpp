// The default window icon on Windows: icon group 32512 loaded at the system's icon size
// and read back as 32-bit pixels. Every object obtained is released on every path.
#include "context/window_icon_steps.hpp"
#include "runtime/io_error.hpp"

#include <windows.h>

#include <string>
#include <utility>

namespace vestral {
namespace {

// Passed to MAKEINTRESOURCEW as the resource id of the icon group to load.
constexpr WORD kIconGroupId = 32512;

// Called straight after each failing Windows call, so that no later call can replace the error it
// reports.
IconError system_error() { return IconError{IoError::last_os_error().display_text()}; }

// Owns an icon that LoadImageW made without LR_SHARED, which the caller must destroy; it is only
// constructed once the handle is known to be non-null.
class IconHandle {
 public:
  explicit IconHandle(HICON icon) : icon_(icon) {}
  IconHandle(const IconHandle&) = delete;
  IconHandle& operator=(const IconHandle&) = delete;
  ~IconHandle() { ::DestroyIcon(icon_); }

 private:
  HICON icon_;
};

// GetIconInfo hands both bitmaps to the caller to delete, and the colour one is null for a
// monochrome icon, hence the null check.
class BitmapHandle {
 public:
  explicit BitmapHandle(HBITMAP bitmap) : bitmap_(bitmap) {}
  BitmapHandle(const BitmapHandle&) = delete;
  BitmapHandle& operator=(const BitmapHandle&) = delete;
  ~BitmapHandle() {
    if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
  }

 private:
  HBITMAP bitmap_;
};

class MemoryDc {
 public:
  explicit MemoryDc(HDC dc) : dc_(dc) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_ != nullptr) ::DeleteDC(dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The bitmap as 32-bit top-to-bottom rows in Windows' blue-green-red-alpha order.
std::expected<std::vector<std::uint8_t>, IconError> read_bitmap(HBITMAP bitmap, int width,
                                                                int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  // The casts hold because load_icon_bitmap only passes positive sides; a 32 by 32 icon needs 32 *
  // 32 * 4 = 4096 bytes.
  const auto size =
      icon_buffer_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!size) return std::unexpected(IconError{"the icon image size overflows"});
  std::vector<std::uint8_t> pixels(*size);

  // A memory DC compatible with the screen, through which GetDIBits converts the bitmap to the
  // 32-bit layout set in info.
  const MemoryDc dc(::CreateCompatibleDC(nullptr));
  if (dc.get() == nullptr) return std::unexpected(system_error());
  const int copied = ::GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                 &info, DIB_RGB_COLORS);
  // GetDIBits returns the number of scan lines it copied, 0 on failure; anything short of every
  // row is an error.
  if (copied != height) {
    return std::unexpected(IconError{"GetDIBits copied " + std::to_string(copied) + " of " +
                                     std::to_string(height) + " scan lines"});
  }
  return pixels;
}

std::expected<IconBitmap, IconError> load_icon_bitmap() {
  const int width = icon_side_from_metric(::GetSystemMetrics(SM_CXICON));
  const int height = icon_side_from_metric(::GetSystemMetrics(SM_CYICON));
  if (width <= 0 || height <= 0) {
    return std::unexpected(IconError{"the icon size is out of range"});
  }

  // The null module is the executable itself, so the icon comes from its own resources.
  HMODULE module = ::GetModuleHandleW(nullptr);
  if (module == nullptr) return std::unexpected(system_error());

  // Takes the group's best match for the requested size, scaled to width by height, so read_bitmap
  // can use those sides.
  HANDLE loaded = ::LoadImageW(module, MAKEINTRESOURCEW(kIconGroupId), IMAGE_ICON, width, height,
                               LR_DEFAULTCOLOR);
  if (loaded == nullptr) return std::unexpected(system_error());
  HICON icon = static_cast<HICON>(loaded);
  const IconHandle icon_guard(icon);

  ICONINFO info{};
  if (::GetIconInfo(icon, &info) == 0) return std::unexpected(system_error());
  // Both guards exist before the monochrome check, so that path still deletes the mask bitmap.
  const BitmapHandle colour_guard(info.hbmColor);
  const BitmapHandle mask_guard(info.hbmMask);
  if (info.hbmColor == nullptr) {
    return std::unexpected(IconError{"monochrome icons are not supported"});
  }

  auto pixels = read_bitmap(info.hbmColor, width, height);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  // A colour bitmap without alpha reads back with every fourth byte 0, and the mask then decides:
  // a black mask pixel gives alpha 255, a white one 0.
  if (lacks_alpha(*pixels)) {
    const auto mask = read_bitmap(info.hbmMask, width, height);
    if (!mask) return std::unexpected(mask.error());
    alpha_from_mask(*pixels, *mask);
  }
  // Done last and touching only bytes 0 and 2, so the alpha at byte 3 is unaffected.
  swap_red_and_blue(*pixels);

  return IconBitmap{std::move(*pixels), static_cast<std::uint32_t>(width),
                    static_cast<std::uint32_t>(height)};
}

}  // namespace

// Any failure becomes an absent icon and is not reported.
std::optional<IconBitmap> icon_group_to_bitmap() { return icon_or_nothing(load_icon_bitmap()); }

}  // namespace vestral
