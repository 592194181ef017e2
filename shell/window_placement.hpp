// Where a window goes and how big it is, from its settings and the monitor it opens on. The
// backends only measure (work area, scale, the frame their window style adds) and apply.
#pragma once

#include <optional>

#include "context/window_spec.hpp"

namespace vestral {

// In the backend's pixels: physical on Windows, logical under GTK.
struct PixelRect {
  int left, top, right, bottom;
};
struct FrameInsets {
  int left, top, right, bottom;
};

struct WindowPlacement {
  std::optional<int> x, y;                       // absent: where the system puts it
  int width, height;                             // outer size (inner plus frame)
  std::optional<int> min_width, min_height;      // outer size limits, each only when set
  std::optional<int> max_width, max_height;

  bool operator==(const WindowPlacement&) const = default;
};

// A position from x and y when both are set, else the centre of the work area when asked;
// the size kept inside the work area (less the margin) when the overflow rule asks. Without a
// work area neither centring nor the overflow rule applies. Logical values are multiplied by
// scale and rounded into the range of 16-bit coordinates.
WindowPlacement place_window(const WindowSpec& spec, std::optional<PixelRect> work_area, double scale,
                             FrameInsets frame);

}  // namespace vestral
