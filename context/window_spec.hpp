// One window's settings, in the declared order of its keys. The program has one: "main".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/local_path.hpp"
#include "lib/url/web_address.hpp"

namespace vestral {

// Where the window's page comes from: an external web address, a path inside the app, or an
// address on a custom protocol; url holds exactly one of them.
struct ExternalPage { WebAddress address; };
struct AppPage { LocalPath path; };
struct CustomProtocolPage { WebAddress address; };
using PageAddress = std::variant<ExternalPage, AppPage, CustomProtocolPage>;

// Together with OverflowRule, the setting is either a plain on or off, or a margin given as a
// width and a height.
struct OverflowMargin { std::uint32_t width; std::uint32_t height; };
using OverflowRule = std::variant<bool, OverflowMargin>;

// Theme and ThrottlingPolicy take their values from declaration order, so reordering them changes
// those values; TitleBarStyle and ScrollBarStyle fix theirs explicitly, one byte each.
enum class Theme { Light, Dark };
enum class TitleBarStyle : std::uint8_t { Visible = 0, Transparent = 1, Overlay = 2 };
enum class ScrollBarStyle : std::uint8_t { Default = 0, FluentOverlay = 1 };
enum class ThrottlingPolicy { Disabled, Suspend, Throttle };

struct Position { double x; double y; };
// Eight-bit channels with alpha last; opaque white, for example, is 255, 255, 255, 255.
struct Color { std::uint8_t red, green, blue, alpha; };
// Only the effect names are always present; state, radius and color are each absent when not set.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// The member initialisers give each field's value when nothing sets it. The trailing numbers give
// each key's place in the declared order, so a field inserted mid-list needs its own number and
// every later one renumbered.
struct WindowSpec {
  std::string label;                                          // 0
  bool create = true;                                         // 1
  PageAddress url;                                            // 2
  std::optional<std::string> user_agent;                      // 3
  bool drag_drop_enabled = true;                              // 4
  bool center = false;                                        // 5
  // An absent x or y leaves that coordinate unset; centring is the separate center flag.
  std::optional<double> x;                                    // 6
  std::optional<double> y;                                    // 7
  // Sizes are doubles with an 800 by 600 default; each of the four limits below is optional and
  // independent of the others.
  double width = 800.0;                                       // 8
  double height = 600.0;                                      // 9
  std::optional<double> min_width;                            // 10
  std::optional<double> min_height;                           // 11
  std::optional<double> max_width;                            // 12
  std::optional<double> max_height;                           // 13
  // Three levels: absent, a bool, or an OverflowMargin.
  std::optional<OverflowRule> prevent_overflow;               // 14
  bool resizable = true;                                      // 15
  bool maximizable = true;                                    // 16
  bool minimizable = true;                                    // 17
  bool closable = true;                                       // 18
  std::string title;                                          // 19
  bool fullscreen = false;                                    // 20
  bool focus = true;                                          // 21
  bool focusable = true;                                      // 22
  bool transparent = false;                                   // 23
  bool maximized = false;                                     // 24
  bool visible = true;                                        // 25
  bool decorations = true;                                    // 26
  bool always_on_bottom = false;                              // 27
  bool always_on_top = false;                                 // 28
  bool visible_on_all_workspaces = false;                     // 29
  bool content_protected = false;                             // 30
  bool skip_taskbar = false;                                  // 31
  std::optional<std::string> window_classname;                // 32
  bool no_redirection_bitmap = false;                         // 33
  // Absent means no theme is chosen here, which is distinct from both Light and Dark.
  std::optional<Theme> theme;                                 // 34
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;     // 35
  std::optional<Position> traffic_light_position;             // 36
  bool hidden_title = false;                                  // 37
  bool accept_first_mouse = false;                            // 38
  std::optional<std::string> tabbing_identifier;              // 39
  std::optional<std::string> additional_browser_args;         // 40
  bool shadow = true;                                         // 41
  std::optional<WindowEffects> window_effects;                // 42
  bool incognito = false;                                     // 43
  std::optional<std::string> parent;                          // 44
  std::optional<WebAddress> proxy_url;                        // 45
  bool zoom_hotkeys_enabled = false;                          // 46
  bool browser_extensions_enabled = false;                    // 47
  bool use_https_scheme = false;                              // 48
  // An optional bool, so absent is a third state, kept apart from an explicit true or false.
  std::optional<bool> devtools;                               // 49
  std::optional<Color> background_color;                      // 50
  std::optional<ThrottlingPolicy> background_throttling;      // 51
  bool javascript_disabled = false;                           // 52
  bool allow_link_preview = true;                             // 53
  bool disable_input_accessory_view = false;                  // 54
  std::optional<LocalPath> data_directory;                    // 55
  // Exactly sixteen bytes when present.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // 56
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;  // 57
  bool limit_navigations_to_app_bound_domains = false;        // 58
  std::optional<std::string> activity_name;                   // 59
  std::optional<std::string> created_by_activity_name;        // 60
  std::optional<std::string> requested_by_scene_identifier;   // 61
  bool general_autofill_enabled = true;                       // 62
};

}  // namespace vestral
