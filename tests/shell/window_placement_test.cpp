// Window placement for both backends: physical pixels with a frame (Windows) and logical pixels
// without one (GTK), centring, a given position, the overflow rule and values out of range.
#include "shell/window_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "tests/shell/shell_fixtures.hpp"

namespace vestral {

// gtest's printer for the failure messages.
void PrintTo(const WindowPlacement& p, std::ostream* out) {
  // An absent value prints as "-", so a missing limit cannot be mistaken for 0.
  const auto side = [out](const char* name, const std::optional<int>& value) {
    *out << ' ' << name << '=';
    if (value) *out << *value; else *out << '-';
  };
  *out << '{' << p.width << 'x' << p.height;
  side("x", p.x);
  side("y", p.y);
  side("min_w", p.min_width);
  side("min_h", p.min_height);
  side("max_w", p.max_width);
  side("max_h", p.max_height);
  *out << '}';
}

namespace {

// The program's one window: centred, 1180 by 820, at least 390 by 640.
const WindowSpec& main_window() {
  // Built once and kept, so the returned reference stays valid across tests.
  static const AppContext context = testing_support::program_context();
  return context.settings.app.windows.at(0);
}

// GTK places windows in logical pixels and has no frame to add.
constexpr FrameInsets kNoFrame{0, 0, 0, 0};
// Judging by the table, these insets add 16 to the width and 39 to the height: 1180 by 820 becomes
// 1196 by 859.
constexpr FrameInsets kWin32Frame{8, 31, 8, 8};

// Reading the expected numbers, a placement lists x, y, width, height, min width, min height, max
// width and max height, and a work area lists left, top, right and bottom. For example, centring
// 1180 by 820 in 0,27,1920,1080 gives y = 27 + (1053 − 820)/2 = 143.5, which comes out as 143.
TEST(WindowPlacement, FollowsTheSettingsTheWorkAreaTheScaleAndTheFrame) {
  struct Case {
    const char* what;
    std::function<void(WindowSpec&)> change;
    std::optional<PixelRect> work;
    double scale;
    FrameInsets frame;
    WindowPlacement expected;
  };
  const auto none = [](WindowSpec&) {};
  // Sizes are scaled, and then the frame is added. At 150%, 1180·1.5 + 16 = 1786 and x = (2560 −
  // 1786)/2 = 387. At 125% on the left monitor, x = −1920 + (1920 − 1491)/2 = −1705.5, which comes
  // out as −1706. A given position is scaled: 10.4·2 = 20.8 → 21.
  const Case cases[] = {
      {"GTK: centred in the work area", none, PixelRect{0, 0, 1920, 1080}, 1.0, kNoFrame,
       {370, 130, 1180, 820, 390, 640, {}, {}}},
      {"GTK: the work area need not start at the origin", none, PixelRect{0, 27, 1920, 1080}, 1.0, kNoFrame,
       {370, 143, 1180, 820, 390, 640, {}, {}}},
      {"Win32: the frame adds to sizes and limits", none, PixelRect{0, 0, 1920, 1040}, 1.0, kWin32Frame,
       {362, 90, 1196, 859, 406, 679, {}, {}}},
      {"Win32 at 150%", none, PixelRect{0, 0, 2560, 1400}, 1.5, kWin32Frame,
       {387, 65, 1786, 1269, 601, 999, {}, {}}},
      {"Win32 at 125% on a monitor left of the primary", none, PixelRect{-1920, 100, 0, 1180}, 1.25, kWin32Frame,
       {-1706, 108, 1491, 1064, 504, 839, {}, {}}},
      {"without a work area the system places it", none, std::nullopt, 1.0, kNoFrame,
       {{}, {}, 1180, 820, 390, 640, {}, {}}},
      {"a position given in full wins over centring",
       [](WindowSpec& s) { s.x = 10.4; s.y = -20.6; }, PixelRect{0, 0, 1920, 1080}, 2.0, kNoFrame,
       {21, -41, 2360, 1640, 780, 1280, {}, {}}},
      {"half a position is no position", [](WindowSpec& s) { s.x = 10.0; }, PixelRect{0, 0, 1920, 1080}, 1.0,
       kNoFrame, {370, 130, 1180, 820, 390, 640, {}, {}}},
      {"not centred and no position", [](WindowSpec& s) { s.center = false; }, PixelRect{0, 0, 1920, 1080}, 1.0,
       kNoFrame, {{}, {}, 1180, 820, 390, 640, {}, {}}},
      {"overflow margin", [](WindowSpec& s) { s.prevent_overflow = OverflowMargin{100, 50}; },
       PixelRect{0, 0, 1024, 740}, 1.0, kNoFrame, {50, 25, 924, 690, 390, 640, {}, {}}},
      {"overflow margin at the scale", [](WindowSpec& s) { s.prevent_overflow = OverflowMargin{100, 50}; },
       PixelRect{0, 0, 2048, 1480}, 2.0, kNoFrame, {100, 50, 1848, 1380, 780, 1280, {}, {}}},
      {"overflow on without a margin, frame included",
       [](WindowSpec& s) { s.prevent_overflow = true; }, PixelRect{0, 0, 800, 600}, 1.0, kWin32Frame,
       {0, 0, 800, 600, 406, 679, {}, {}}},
      {"overflow off", [](WindowSpec& s) { s.prevent_overflow = false; }, PixelRect{0, 0, 800, 600}, 1.0, kNoFrame,
       {-190, -110, 1180, 820, 390, 640, {}, {}}},
      {"a margin wider than the work area leaves one pixel",
       [](WindowSpec& s) { s.prevent_overflow = OverflowMargin{5000, 5000}; }, PixelRect{0, 0, 800, 600}, 1.0,
       kNoFrame, {399, 299, 1, 1, 390, 640, {}, {}}},
      {"the overflow rule needs a work area", [](WindowSpec& s) { s.prevent_overflow = true; }, std::nullopt, 1.0,
       kNoFrame, {{}, {}, 1180, 820, 390, 640, {}, {}}},
      {"maximum sizes, and a limit of zero",
       [](WindowSpec& s) { s.max_width = 1500.0; s.max_height = 0.0; s.min_width = -5.0; s.min_height.reset(); },
       PixelRect{0, 0, 1920, 1080}, 1.0, kWin32Frame, {362, 110, 1196, 859, 16, {}, 1516, 40}},
      {"sizes out of range are clamped, not wrapped",
       [](WindowSpec& s) { s.width = 1e12; s.height = NAN; s.x = -1e12; s.y = INFINITY; },
       PixelRect{0, 0, 1920, 1080}, 1.0, kNoFrame, {-32768, 0, 32767, 1, 390, 640, {}, {}}},
  };
  // The table's expectations start from these settings.
  const WindowSpec& base = main_window();
  // Every row assumes the base window is centred, with no position, no overflow rule and no
  // maximum sizes; if that changed, the whole table would be wrong.
  ASSERT_TRUE(base.center && !base.x && !base.y && !base.prevent_overflow && !base.max_width && !base.max_height);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowSpec spec = main_window();
    c.change(spec);
    EXPECT_EQ(place_window(spec, c.work, c.scale, c.frame), c.expected);
  }
}

}  // namespace

}  // namespace vestral
