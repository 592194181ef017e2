// Window placement arithmetic shared by the backends.
#include "shell/window_placement.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <variant>

namespace vestral {

namespace {

// Both toolkits keep window coordinates in 16 bits somewhere on the way to the screen.
int to_pixels(double logical, double scale) {
  // 800 logical pixels at a scale of 1.5 give 1200. 40000 at a scale of 1 is clamped to 32767, and
  // an infinite or NaN product gives 0.
  const double value = logical * scale;
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::lround(value), static_cast<long>(SHRT_MIN), static_cast<long>(SHRT_MAX)));
}

}  // namespace

WindowPlacement place_window(const WindowSpec& spec, std::optional<PixelRect> work_area, double scale,
                             FrameInsets frame) {
  // The frame is added to each size, so the placement holds the outer dimensions that the backend
  // creates.
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  WindowPlacement placement{};
  // The inner size is at least one pixel; a requested width of 0 becomes 1 plus the frame.
  placement.width = std::max(1, to_pixels(spec.width, scale)) + frame_width;
  placement.height = std::max(1, to_pixels(spec.height, scale)) + frame_height;
  if (spec.prevent_overflow && work_area) {
    int margin_width = 0;
    int margin_height = 0;
    bool on = true;
    // The rule is either a plain on/off flag or a margin; a margin always means on.
    if (const auto* flag = std::get_if<bool>(&*spec.prevent_overflow)) {
      on = *flag;
    } else {
      const auto& margin = std::get<OverflowMargin>(*spec.prevent_overflow);
      margin_width = to_pixels(margin.width, scale);
      margin_height = to_pixels(margin.height, scale);
    }
    if (on) {
      // For example, a 1920-pixel work area with a 100-pixel margin cuts a 2016-pixel outer width
      // to 1820.
      placement.width = std::max(1, std::min(placement.width, work_area->right - work_area->left - margin_width));
      placement.height = std::max(1, std::min(placement.height, work_area->bottom - work_area->top - margin_height));
    }
  }
  // An explicit position wins over centring, and a lone x or y is ignored.
  if (spec.x && spec.y) {
    placement.x = to_pixels(*spec.x, scale);
    placement.y = to_pixels(*spec.y, scale);
  } else if (spec.center && work_area) {
    // The offset is negative when the window is larger than the work area, so the window then
    // starts above or left of it.
    placement.x = work_area->left + (work_area->right - work_area->left - placement.width) / 2;
    placement.y = work_area->top + (work_area->bottom - work_area->top - placement.height) / 2;
  }
  // Minimums may be 0 before the frame is added, while maximums are at least 1, matching the floor
  // on the size.
  if (spec.min_width) placement.min_width = std::max(0, to_pixels(*spec.min_width, scale)) + frame_width;
  if (spec.min_height) placement.min_height = std::max(0, to_pixels(*spec.min_height, scale)) + frame_height;
  if (spec.max_width) placement.max_width = std::max(1, to_pixels(*spec.max_width, scale)) + frame_width;
  if (spec.max_height) placement.max_height = std::max(1, to_pixels(*spec.max_height, scale)) + frame_height;
  return placement;
}

}  // namespace vestral
