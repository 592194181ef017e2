// Windows from a WindowRequest: the settings GTK can express on X11 and Wayland, the icon, the
// web view inside, and the end of a window reported to the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <string>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/window_placement.hpp"

namespace vestral {

namespace gtk_backend {

namespace {

void free_label(gpointer label, GClosure*) { delete static_cast<std::string*>(label); }

void on_window_destroy(GtkWidget*, gpointer data) {
  run_callback([data] {
    const std::string label = *static_cast<const std::string*>(data);
    std::erase_if(state().web_views, [&label](const WebViewSlot& slot) { return slot.label == label; });
    shell_events::window_destroyed(*state().core, label);
  });
}

// What a window manager is told the user may do with the window (Motif hints on X11).
struct AllowedActions {
  bool maximize;
  bool minimize;
  bool close;
};

void on_window_realize(GtkWidget* window, gpointer data) {
  run_callback([window, data] {
    const auto* allowed = static_cast<const AllowedActions*>(data);
    // GDK_FUNC_ALL with other bits set names the functions to take away.
    int removed = 0;
    if (!allowed->maximize) removed |= GDK_FUNC_MAXIMIZE;
    if (!allowed->minimize) removed |= GDK_FUNC_MINIMIZE;
    if (!allowed->close) removed |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(window), static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
  });
}

void free_actions(gpointer data, GClosure*) { delete static_cast<AllowedActions*>(data); }

GdkRGBA to_rgba(const Color& color) {
  return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

void set_window_background(GtkWidget* window, const Color& color) {
  // CSS numbers are written without the locale, which gtk_init set from the environment.
  char alpha[32];
  const auto written = std::to_chars(alpha, alpha + sizeof alpha, color.alpha / 255.0, std::chars_format::fixed, 4);
  std::string css = "window { background-color: rgba(" + std::to_string(color.red) + "," +
                    std::to_string(color.green) + "," + std::to_string(color.blue) + "," +
                    std::string(alpha, written.ptr) + "); }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void set_icon(GtkWindow* window, const IconBitmap& icon) {
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > INT_MAX / 4 || icon.height > INT_MAX / 4 ||
      icon.pixels.size() != expected) {
    return;
  }
  // The pixbuf owns a copy, so it never outlives the pixels it shows.
  GBytes* pixels = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(pixels);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// The primary monitor's work area (the first monitor's when none is primary), if there is one.
std::optional<PixelRect> work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return PixelRect{area.x, area.y, area.x + area.width, area.y + area.height};
}

// GTK measures in logical pixels and sets the inner size: the frame is the window manager's.
void apply_placement(GtkWindow* window, const WindowSpec& spec) {
  const WindowPlacement placement = place_window(spec, work_area(), 1.0, FrameInsets{0, 0, 0, 0});
  gtk_window_set_default_size(window, placement.width, placement.height);
  if (placement.x && placement.y) gtk_window_move(window, *placement.x, *placement.y);

  GdkGeometry geometry{};
  int hints = 0;
  if (placement.min_width || placement.min_height) {
    // -1 leaves that side to the content's own minimum.
    geometry.min_width = placement.min_width.value_or(-1);
    geometry.min_height = placement.min_height.value_or(-1);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (placement.max_width || placement.max_height) {
    geometry.max_width = placement.max_width.value_or(SHRT_MAX);
    geometry.max_height = placement.max_height.value_or(SHRT_MAX);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void apply_flags(GtkWidget* widget, GtkWindow* window, const WindowSpec& spec) {
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  if (!spec.maximizable || !spec.minimizable || !spec.closable) {
    g_signal_connect_data(widget, "realize", G_CALLBACK(on_window_realize),
                          new AllowedActions{spec.maximizable, spec.minimizable, spec.closable}, free_actions,
                          G_CONNECT_AFTER);
  }
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  if (spec.visible_on_all_workspaces) gtk_window_stick(window);
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);
  if (spec.window_classname) {
    // The only way GTK 3 has to name the X11 window class of one window.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, spec.window_classname->c_str(), spec.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (spec.theme) {
    // GTK 3 has one theme variant per process, not per window.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *spec.theme == Theme::Dark,
                 nullptr);
  }
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (spec.background_color) set_window_background(widget, *spec.background_color);
  // Content protection, redirection bitmaps and shadows have no X11 or GTK counterpart.
}

}  // namespace

}  // namespace gtk_backend

namespace backend {

std::expected<void, std::string> create_window(ShellCore&, const WindowRequest& request) {
  using namespace gtk_backend;
  if (!state().toolkit_ready) return std::unexpected(std::string("the event loop is not open"));
  const WindowSpec& spec = *request.spec;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  apply_placement(window, spec);
  apply_flags(widget, window, spec);
  if (request.icon != nullptr) set_icon(window, *request.icon);

  auto* web_view = static_cast<GtkWidget*>(make_web_view(request, web_context_for(request)));
  if (spec.transparent || spec.background_color) {
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA color = spec.background_color ? to_rgba(*spec.background_color) : clear;
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view), &color);
  }
  gtk_container_add(GTK_CONTAINER(widget), web_view);

  std::erase_if(state().web_views, [&spec](const WebViewSlot& slot) { return slot.label == spec.label; });
  state().web_views.push_back(WebViewSlot{spec.label, web_view});
  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_window_destroy), new std::string(spec.label), free_label,
                        GConnectFlags{});

  gtk_widget_show(web_view);
  if (spec.visible) gtk_widget_show(widget);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), request.start_address.c_str());
  return {};
}

}  // namespace backend

}  // namespace vestral
