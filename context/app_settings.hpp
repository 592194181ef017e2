// The configuration: identity, the app section (windows and security), the build and packaging
// sections and the per-group plugin settings. Everything the shell is told about the product.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/local_path.hpp"
#include "context/window_spec.hpp"
#include "context/move_only.hpp"
#include "lib/url/web_address.hpp"
#include "runtime/keyed_hash_map.hpp"

namespace vestral {

// --- security -------------------------------------------------------------------------------

// A policy as one text, or as directive name -> sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// Either one switch for every directive, or the directives that must be left alone.
using AssetPolicyModification = std::variant<bool, std::vector<std::string>>;

// The isolated pattern carries a folder and the plain one carries nothing; SecurityPolicy starts
// with the plain one.
struct PlainInjection {};
struct IsolatedInjection { LocalPath folder; };
using InjectionPattern = std::variant<PlainInjection, IsolatedInjection>;

struct Capability {
  std::string identifier;
};

// The headers the asset scheme adds to every response, in this order.
inline constexpr std::array<std::string_view, 13> kResponseHeaderNames = {
    "Access-Control-Allow-Credentials", "Access-Control-Allow-Headers",
    "Access-Control-Allow-Methods",     "Access-Control-Expose-Headers",
    "Access-Control-Max-Age",           "Cross-Origin-Embedder-Policy",
    "Cross-Origin-Opener-Policy",       "Cross-Origin-Resource-Policy",
    "Permissions-Policy",               "Service-Worker-Allowed",
    "Timing-Allow-Origin",              "X-Content-Type-Options",
    "Vestral-Custom-Header"};

// values[i] is the value of kResponseHeaderNames[i]. The array takes its length from that list, so
// adding a name keeps the two the same size. An empty optional means that header is not set.
struct ResponseHeaders {
  std::array<std::optional<std::string>, kResponseHeaderNames.size()> values;
};

// build_app_context uses SecurityPolicy{}, so every member keeps the default written here: no
// policy texts, no frozen prototype, plain injection and the asset protocol off with an empty
// scope.
struct SecurityPolicy {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;
  bool freeze_prototype = false;
  // false means every directive may receive hashes and nonces, as may_modify_directive reads a
  // bool.
  AssetPolicyModification asset_policy_modification = false;
  InjectionPattern pattern = PlainInjection{};
  bool asset_protocol_enabled = false;
  std::vector<LocalPath> asset_protocol_scope;
  std::vector<Capability> capabilities;
  std::optional<ResponseHeaders> headers;
};

// May the shell add hashes and nonces to this directive ("script-src", "style-src")?
bool may_modify_directive(const AssetPolicyModification& rule, std::string_view directive);

// --- app section ----------------------------------------------------------------------------

struct TrayIconSettings {
  LocalPath icon_path;
  std::optional<std::string> id;
  std::optional<std::string> tooltip;
};

// The five application folders: configuration, data, local data, cache, log.
using AppFolderList = std::array<std::optional<LocalPath>, 5>;
using AppDirectoriesOverride = std::variant<LocalPath, AppFolderList>;

// build_app_context fills this with exactly one window and leaves every other member at its
// default.
struct AppSection {
  std::vector<WindowSpec> windows;
  SecurityPolicy security;
  std::optional<TrayIconSettings> tray_icon;
  std::optional<AppDirectoriesOverride> app_directories_override;
  bool macos_private_api = false;
  bool with_global_shell = false;
  bool enable_gtk_app_id = false;
};

// --- build and packaging --------------------------------------------------------------------

struct HookCommand {
  std::string script;
  std::optional<LocalPath> cwd;
};

// Of these settings, build_app_context sets only frontend_source.
struct BuildSettings {
  std::optional<FrontendSource> frontend_source;
  std::optional<WebAddress> dev_address;
  std::optional<std::vector<std::string>> features;
  std::vector<LocalPath> extra_watched_folders;
  std::optional<HookCommand> before_dev_command;
  std::optional<HookCommand> before_build_command;
  std::optional<HookCommand> before_bundle_command;
  std::optional<HookCommand> after_bundle_command;
  bool remove_unused_commands = false;
};

// Extra files an installer carries: destination -> source.
using ExtraFileMap = KeyedHashMap<LocalPath>;

// Each installer form except SkipInstall and FixedRuntime carries a silent flag, which is true
// unless set otherwise.
struct SkipInstall {};
struct DownloadBootstrapper { bool silent = true; };
struct EmbedBootstrapper { bool silent = true; };
struct OfflineInstaller { bool silent = true; };
struct FixedRuntime { LocalPath path; };
using WebviewInstallMode =
    std::variant<SkipInstall, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>;

// The two members have no fixed meaning of their own; the macOS defaults use them for disk image
// sizes and positions.
struct IntPair { std::int32_t a; std::int32_t b; };

struct WindowsPackaging {
  // The same mode build_app_context passes explicitly, so the default and the built context agree.
  WebviewInstallMode webview_install_mode = DownloadBootstrapper{true};
};

// hardened_runtime is false here but true from macos_packaging_defaults, which build_app_context
// uses, so MacosPackaging{} does not give the product's values.
struct MacosPackaging {
  std::optional<std::string> minimum_system_version;
  IntPair dmg_window_size{};
  IntPair dmg_app_position{};
  IntPair dmg_applications_folder_position{};
  std::optional<IntPair> dmg_window_position;
  bool hardened_runtime = false;
  ExtraFileMap files;
};

struct IosPackaging {
  std::optional<std::string> minimum_system_version;
};

// release is empty by default; rpm_packaging_defaults supplies "1".
struct RpmPackaging {
  std::string release;
  std::uint32_t epoch = 0;
  ExtraFileMap files;
};

struct DebianPackaging { ExtraFileMap files; };
struct AppImagePackaging { ExtraFileMap files; };

struct PackagingSettings {
  std::vector<std::string> icons;
  WindowsPackaging windows;
  MacosPackaging macos;
  IosPackaging ios;
  RpmPackaging rpm;
  DebianPackaging deb;
  AppImagePackaging appimage;
};

RpmPackaging rpm_packaging_defaults();
MacosPackaging macos_packaging_defaults();
IosPackaging ios_packaging_defaults();

// --- the whole configuration ----------------------------------------------------------------

using PluginSettingsMap = KeyedHashMap<nlohmann::json>;

// Built with designated initialisers in build_app_context, which leaves out move_only so it keeps
// its {} default.
struct AppSettings {
  // Optional in the type, though build_app_context always fills both from the identity constants.
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> schema;
  std::optional<std::string> main_binary_name;
  AppSection app;
  BuildSettings build;
  PackagingSettings packaging;
  // Keyed by group name. The built context and the bridge fixture both pass an empty map.
  PluginSettingsMap plugins;
  [[no_unique_address]] MoveOnly move_only{};
};

}  // namespace vestral
