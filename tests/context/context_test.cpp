// The finished context: every value the program hands the shell, checked against the product's
// published settings rather than against the code that writes them.
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <set>
#include <utility>

namespace vestral {
namespace {

// Builds one AppContext for the whole suite inside raw aligned storage, and every TEST_F reads
// that same object through context(); the tests therefore only read it and never change it.
class ContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The storage holds only bytes, so no AppContext exists at this point until build_app_context
    // runs.
    storage_ = std::make_unique<Storage>();
    // build_app_context has to leave a live AppContext at this address, because TearDownTestSuite
    // destroys an object there.
    build_app_context(reinterpret_cast<AppContext*>(storage_->bytes), embedded_asset_table(),
                      std::source_location::current());
  }
  static void TearDownTestSuite() {
    // The context is destroyed explicitly before its bytes are freed; resetting storage_ alone
    // would never run the AppContext destructor.
    std::destroy_at(&context());
    storage_.reset();
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite.
  static AppContext& context() { return *reinterpret_cast<AppContext*>(storage_->bytes); }

 private:
  struct Storage {
    // With alignas(AppContext) and sizeof(AppContext), the byte array can hold exactly one
    // AppContext.
    alignas(AppContext) std::byte bytes[sizeof(AppContext)];
  };
  static inline std::unique_ptr<Storage> storage_;
};

TEST_F(ContextTest, IdentityAndRelease) {
  const AppSettings& s = context().settings;
  EXPECT_EQ(s.product_name, "VESTRAL");
  EXPECT_EQ(s.version, "0.1.0");
  EXPECT_EQ(s.identifier, "com.halvercove.vestral");
  // These two fields must be left unset, not filled with empty strings.
  EXPECT_FALSE(s.schema.has_value());
  EXPECT_FALSE(s.main_binary_name.has_value());

  const ReleaseInfo& r = context().release;
  EXPECT_EQ(r.name, "VESTRAL");
  // The version is checked twice: as the settings string above, and here as parsed numbers with
  // empty pre-release and build parts.
  EXPECT_EQ(r.version.major, 0u);
  EXPECT_EQ(r.version.minor, 1u);
  EXPECT_EQ(r.version.patch, 0u);
  EXPECT_TRUE(r.version.pre.empty());
  EXPECT_TRUE(r.version.build.empty());
  EXPECT_EQ(r.authors, "Halver Cove");
  EXPECT_EQ(r.description, "VESTRAL desktop shell for Halver Cove");
  EXPECT_EQ(r.package_name, "vestral");

  // Three equal names in three separate pieces of storage.
  const std::string& title = s.app.windows.at(0).title;
  EXPECT_EQ(title, *s.product_name);
  // The set compares the buffer addresses, not the text, so any two strings that share a buffer
  // would collapse into one element.
  std::set<const char*> storage{s.product_name->data(), title.data(), r.name.data()};
  EXPECT_EQ(storage.size(), 3u);

  // Neither an app icon nor plugin scripts are supplied; the default window icon is a separate
  // field and is checked in AssetsIconAndGate.
  EXPECT_FALSE(context().app_icon.has_value());
  EXPECT_FALSE(context().plugin_scripts.has_value());
}

TEST_F(ContextTest, MainWindow) {
  // This is an ASSERT so that windows[0] is never read from an empty list.
  ASSERT_EQ(context().settings.app.windows.size(), 1u);
  const WindowSpec& w = context().settings.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "VESTRAL");
  // url is a variant, and get_if yields null unless it holds an ExternalPage; the ASSERT stops the
  // test before that null is dereferenced.
  const auto* page = std::get_if<ExternalPage>(&w.url);
  ASSERT_NE(page, nullptr);
  // The expected address comes from a build macro, so the test follows whatever address the build
  // sets, while the parsed parts must still show https with no port, query or fragment.
  EXPECT_EQ(page->address.text(), VESTRAL_EXPECTED_START_ADDRESS);
  EXPECT_EQ(page->address.scheme(), "https");
  EXPECT_FALSE(page->address.port().has_value());
  EXPECT_FALSE(page->address.query().has_value());
  EXPECT_FALSE(page->address.fragment().has_value());

  EXPECT_EQ(w.width, 1180.0);
  EXPECT_EQ(w.height, 820.0);
  EXPECT_EQ(w.min_width, 390.0);
  EXPECT_EQ(w.min_height, 640.0);

  // Each row pairs a flag's name in the settings file with its value and its expected default;
  // adding a window flag means adding a row here.
  const struct { const char* name; bool value; bool expected; } flags[] = {
      {"create", w.create, true},          {"center", w.center, true},
      {"dragDropEnabled", w.drag_drop_enabled, true},
      {"resizable", w.resizable, true},    {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true}, {"closable", w.closable, true},
      {"fullscreen", w.fullscreen, false}, {"focus", w.focus, true},
      {"focusable", w.focusable, true},    {"transparent", w.transparent, false},
      {"maximized", w.maximized, false},   {"visible", w.visible, true},
      {"decorations", w.decorations, true}, {"alwaysOnBottom", w.always_on_bottom, false},
      {"alwaysOnTop", w.always_on_top, false},
      {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
      {"contentProtected", w.content_protected, false}, {"skipTaskbar", w.skip_taskbar, false},
      {"noRedirectionBitmap", w.no_redirection_bitmap, false},
      {"hiddenTitle", w.hidden_title, false}, {"acceptFirstMouse", w.accept_first_mouse, false},
      {"shadow", w.shadow, true},          {"incognito", w.incognito, false},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, false},
      {"javascriptDisabled", w.javascript_disabled, false},
      {"allowLinkPreview", w.allow_link_preview, true},
      {"disableInputAccessoryView", w.disable_input_accessory_view, false},
      {"limitNavigationsToAppBoundDomains", w.limit_navigations_to_app_bound_domains, false},
      {"generalAutofillEnabled", w.general_autofill_enabled, true},
  };
  // Streaming the name into the failure message shows which flag was wrong.
  for (const auto& f : flags) EXPECT_EQ(f.value, f.expected) << f.name;

  // Every optional window field listed here must be absent, and a failure prints the field's
  // settings name.
  const struct { const char* name; bool present; } optionals[] = {
      {"userAgent", w.user_agent.has_value()}, {"x", w.x.has_value()}, {"y", w.y.has_value()},
      {"maxWidth", w.max_width.has_value()}, {"maxHeight", w.max_height.has_value()},
      {"preventOverflow", w.prevent_overflow.has_value()},
      {"windowClassname", w.window_classname.has_value()}, {"theme", w.theme.has_value()},
      {"trafficLightPosition", w.traffic_light_position.has_value()},
      {"tabbingIdentifier", w.tabbing_identifier.has_value()},
      {"additionalBrowserArgs", w.additional_browser_args.has_value()},
      {"windowEffects", w.window_effects.has_value()}, {"parent", w.parent.has_value()},
      {"proxyUrl", w.proxy_url.has_value()}, {"devtools", w.devtools.has_value()},
      {"backgroundColor", w.background_color.has_value()},
      {"backgroundThrottling", w.background_throttling.has_value()},
      {"dataDirectory", w.data_directory.has_value()},
      {"dataStoreIdentifier", w.data_store_identifier.has_value()},
      {"activityName", w.activity_name.has_value()},
      {"createdByActivityName", w.created_by_activity_name.has_value()},
      {"requestedBySceneIdentifier", w.requested_by_scene_identifier.has_value()},
  };
  for (const auto& o : optionals) EXPECT_FALSE(o.present) << o.name;
  // These two style fields are not optional, so they must hold their default members.
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);
}

TEST_F(ContextTest, AppAndSecuritySections) {
  const AppSection& app = context().settings.app;
  EXPECT_FALSE(app.tray_icon.has_value());
  EXPECT_FALSE(app.app_directories_override.has_value());
  // These three flags share one EXPECT, so a failure does not say which of them was set.
  EXPECT_FALSE(app.macos_private_api || app.with_global_shell || app.enable_gtk_app_id);

  const SecurityPolicy& sec = app.security;
  EXPECT_FALSE(sec.csp.has_value());
  EXPECT_FALSE(sec.dev_csp.has_value());
  EXPECT_FALSE(sec.freeze_prototype);
  // asset_policy_modification holds either a bool or a list of directive names; here it must be
  // the bool alternative, with the value false.
  ASSERT_TRUE(std::holds_alternative<bool>(sec.asset_policy_modification));
  EXPECT_FALSE(std::get<bool>(sec.asset_policy_modification));
  // The injection pattern must be the PlainInjection alternative.
  EXPECT_TRUE(std::holds_alternative<PlainInjection>(sec.pattern));
  EXPECT_FALSE(sec.asset_protocol_enabled);
  EXPECT_TRUE(sec.asset_protocol_scope.empty());
  EXPECT_TRUE(sec.capabilities.empty());
  EXPECT_FALSE(sec.headers.has_value());
  EXPECT_TRUE(context().settings.plugins.empty());
}

// With false, script-src may be modified; with true, style-src may not. A list refuses the
// directives it names and allows the rest, and it matches whole names, so the prefix "style-sr" is
// still allowed.
TEST(SecurityRules, DirectiveModification) {
  EXPECT_TRUE(may_modify_directive(false, "script-src"));
  EXPECT_FALSE(may_modify_directive(true, "style-src"));
  const AssetPolicyModification kept = std::vector<std::string>{"style-src"};
  EXPECT_TRUE(may_modify_directive(kept, "script-src"));
  EXPECT_FALSE(may_modify_directive(kept, "style-src"));
  EXPECT_TRUE(may_modify_directive(kept, "style-sr"));
}

TEST_F(ContextTest, BuildAndPackagingSections) {
  const BuildSettings& b = context().settings.build;
  ASSERT_TRUE(b.frontend_source.has_value());
  // frontend_source is an optional variant, so it must be set and must also hold a LocalPath.
  const auto* folder = std::get_if<LocalPath>(&*b.frontend_source);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text, "../web");
  EXPECT_FALSE(folder->known_utf8);
  EXPECT_FALSE(b.dev_address.has_value());
  EXPECT_FALSE(b.features.has_value());
  EXPECT_TRUE(b.extra_watched_folders.empty());
  EXPECT_FALSE(b.before_dev_command || b.before_build_command || b.before_bundle_command ||
               b.after_bundle_command);
  EXPECT_FALSE(b.remove_unused_commands);

  const PackagingSettings& p = context().settings.packaging;
  // The vector comparison fails if an entry is missing and also if the icons are reordered.
  EXPECT_EQ(p.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                               "icons/128x128@2x.png", "icons/icon.icns",
                                               "icons/icon.ico"}));
  // The webview install mode must be the download-bootstrapper alternative, with silent set.
  const auto* mode = std::get_if<DownloadBootstrapper>(&p.windows.webview_install_mode);
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->silent);
  EXPECT_EQ(p.macos.minimum_system_version, "10.13");
  EXPECT_EQ(p.macos.dmg_window_size.a, 660);
  EXPECT_EQ(p.macos.dmg_window_size.b, 400);
  EXPECT_EQ(p.macos.dmg_app_position.a, 180);
  EXPECT_EQ(p.macos.dmg_app_position.b, 170);
  EXPECT_EQ(p.macos.dmg_applications_folder_position.a, 480);
  EXPECT_EQ(p.macos.dmg_applications_folder_position.b, 170);
  EXPECT_FALSE(p.macos.dmg_window_position.has_value());
  EXPECT_TRUE(p.macos.hardened_runtime);
  EXPECT_EQ(p.ios.minimum_system_version, "15.0");
  EXPECT_EQ(p.rpm.release, "1");
  // Pointers let one loop check the extra-file maps that belong to four different packaging
  // sections.
  for (const ExtraFileMap* files : {&p.macos.files, &p.rpm.files, &p.deb.files, &p.appimage.files}) {
    EXPECT_TRUE(files->empty());
  }
}

// Each hashed map carries its own seed. Putting the five seeds' (k0, k1) pairs into a set and
// expecting five elements fails if any two maps were given the same pair.
TEST_F(ContextTest, FiveHashMapsCarryFiveDistinctKeyPairs) {
  const AppSettings& s = context().settings;
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (HashSeed seed : {seed_of(s.packaging.appimage.files), seed_of(s.packaging.deb.files),
                        seed_of(s.packaging.rpm.files), seed_of(s.packaging.macos.files),
                        seed_of(s.plugins)}) {
    pairs.insert({seed.k0, seed.k1});
  }
  EXPECT_EQ(pairs.size(), 5u);
}

TEST_F(ContextTest, AssetsIconAndGate) {
  // The embedded asset table holds only /index.html, and no page hashes are recorded for it.
  const auto entries = context().assets.all_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_TRUE(context().assets.page_hashes("/index.html").empty());

  // The default window icon must be present and must be 32 by 32.
  ASSERT_TRUE(context().default_window_icon.has_value());
  EXPECT_EQ(context().default_window_icon->width, 32u);
  EXPECT_EQ(context().default_window_icon->height, 32u);

  const AccessGate& gate = context().access_gate;
  // Ten permission tables are loaded, yet every list of allowed or denied commands, scopes and
  // stores is empty.
  EXPECT_EQ(gate.permission_tables().size(), 10u);
  EXPECT_TRUE(gate.allowed_commands().empty());
  EXPECT_TRUE(gate.denied_commands().empty());
  EXPECT_TRUE(gate.command_scopes().empty());
  EXPECT_TRUE(gate.global_scopes().empty());
  EXPECT_FALSE(gate.has_app_table());
  EXPECT_TRUE(gate.command_scope_stores().empty());
  EXPECT_TRUE(gate.global_scope_store().empty());
  // A remote origin with no further detail, asking for plugin:app|version with both label
  // arguments set to "main", must be refused by this gate.
  const RequestOrigin remote{OriginKind::Remote, std::nullopt};
  EXPECT_FALSE(gate.answer("plugin:app|version", "main", "main", remote).allowed);
}

}  // namespace
}  // namespace vestral
