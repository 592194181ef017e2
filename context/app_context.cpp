// The order of construction is fixed: it decides which hash seed each map receives and what
// exists when a parse fails. Every part is built as a local and moved into *out at the end, so a
// fatal error unwinds through the locals and never leaves a partial context behind.
#include "context/app_context.hpp"

#include <new>
#include <utility>

#include "context/identity.hpp"
#include "context/permissions/tables.hpp"
#include "runtime/fatal.hpp"

namespace vestral {
namespace {

constexpr std::string_view kFailedResult = "called `value()` on a failed result";

struct AddressErrorText {
  AddressError error;
  std::string debug_text() const { return std::string(address_error_name(error)); }
};

WindowSpec main_window(std::source_location origin) {
  std::string label(kMainWindowLabel);
  auto address = parse_web_address(AddressParseOptions{}, kStartAddress);
  if (!address) halt_with_message(kFailedResult, AddressErrorText{address.error()}, origin);
  std::string title(kProductName);
  return WindowSpec{
      .label = std::move(label),
      .create = true,
      .url = ExternalPage{std::move(*address)},
      .center = true,
      .width = 1180.0,
      .height = 820.0,
      .min_width = 390.0,
      .min_height = 640.0,
      .title = std::move(title),
  };
}

std::vector<std::string> packaging_icons() {
  std::vector<std::string> icons;
  icons.reserve(5);
  for (std::string_view icon : {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}) {
    icons.emplace_back(icon);
  }
  return icons;
}

}  // namespace

void build_app_context(AppContext* out, PackedAssetTable table, std::source_location origin) {
  // 1. identity
  std::optional<std::string> product_name{std::string(kProductName)};
  std::optional<std::string> version{std::string(kVersionText)};
  std::string identifier(kIdentifier);

  // 2. the one window
  std::vector<WindowSpec> windows;
  windows.reserve(1);
  windows.push_back(main_window(origin));

  // 3. app section, security, build and packaging sections
  AppSection app{.windows = std::move(windows), .security = SecurityPolicy{}};
  BuildSettings build{.frontend_source = FrontendSource{text_to_local_path(kFrontendFolder)}};
  std::vector<std::string> icons = packaging_icons();
  AppImagePackaging appimage{make_keyed_hash_map<LocalPath>()};
  DebianPackaging deb{make_keyed_hash_map<LocalPath>()};
  RpmPackaging rpm = rpm_packaging_defaults();
  MacosPackaging macos = macos_packaging_defaults();
  IosPackaging ios = ios_packaging_defaults();
  PackagingSettings packaging{.icons = std::move(icons),
                              .windows = WindowsPackaging{DownloadBootstrapper{true}},
                              .macos = std::move(macos),
                              .ios = std::move(ios),
                              .rpm = std::move(rpm),
                              .deb = std::move(deb),
                              .appimage = std::move(appimage)};

  // 4. plugin settings, then the whole configuration
  PluginSettingsMap plugins = make_keyed_hash_map<nlohmann::json>();
  AppSettings settings{.product_name = std::move(product_name),
                       .version = std::move(version),
                       .identifier = std::move(identifier),
                       .schema = std::nullopt,
                       .main_binary_name = std::nullopt,
                       .app = std::move(app),
                       .build = std::move(build),
                       .packaging = std::move(packaging),
                       .plugins = std::move(plugins)};

  // 5. the asset table, boxed
  AssetProvider assets(std::move(table));

  // 6. the default window icon
  std::optional<IconBitmap> window_icon = icon_group_to_bitmap();

  // 7. release information; the parsed text lives until the context is written
  std::string release_name(kProductName);
  std::string version_text(kVersionText);
  auto parsed = parse_semantic_version(version_text);
  if (!parsed) halt_with_message(kFailedResult, parsed.error(), origin);
  ReleaseInfo release{.name = std::move(release_name),
                      .version = std::move(*parsed),
                      .authors = kAuthors,
                      .description = kDescription,
                      .package_name = kPackageName};

  // 8.-10. permission tables, the empty grants, the gate
  auto tables = build_permission_tables();
  CommandAccessTable grants{};
  AccessGate gate = build_access_gate(std::move(tables), std::move(grants));

  // 11. the context
  ::new (static_cast<void*>(out)) AppContext{.settings = std::move(settings),
                                             .release = std::move(release),
                                             .app_icon = std::nullopt,
                                             .default_window_icon = std::move(window_icon),
                                             .access_gate = std::move(gate),
                                             .assets = std::move(assets),
                                             .plugin_scripts = std::nullopt};
}

AppContext* call_context_closure(AppContext* out, PackedAssetTable table, std::source_location origin) {
  build_app_context(out, std::move(table), origin);
  return out;
}

}  // namespace vestral
