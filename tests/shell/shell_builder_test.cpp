// Building and starting the shell through the recording null backend: the builder's defaults,
// the order of run()'s steps, the command groups, the first turn of the loop and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lib/z85/z85.hpp"
#include "runtime/fatal.hpp"
#include "runtime/thread.hpp"
#include "shell/bridge_request.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_builder.hpp"
#include "tests/shell/null_backend.hpp"
#include "tests/shell/shell_fixtures.hpp"

namespace vestral {
namespace {

using null_backend::LoopLeft;
using null_backend::recorder;
using testing_support::program_context;

// RuntimeFolderVariable checks that run() leaves this variable alone unless a fixed runtime is
// configured.
constexpr const char* kRuntimeVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // XDG_DATA_HOME is set to a fixed path so the expected data directory can be written out;
    // FirstTurnCreatesTheMainWindow expects the app identifier to be appended to it.
    null_backend::reset();
    ::setenv("XDG_DATA_HOME", "/tmp/vestral-shell-test-data", 1);
  }
  // Reset afterwards as well, so a later test that does not use this fixture sees no leftover
  // calls or hooks.
  void TearDown() override { null_backend::reset(); }

  // Runs the builder; `inspect` sees the core while the loop "runs", after its first turn.
  void run(AppContext context, std::function<void(ShellCore&)> inspect = nullptr) {
    // The first turn runs before inspect, so the inspected core already has its main window and
    // any effects of the first turn.
    recorder().on_drive = [inspect](ShellCore& core) {
      shell_events::loop_started(core);
      if (inspect) inspect(core);
    };
    // drive_event_loop always throws, so a run that reaches the loop ends in LoopLeft. If run()
    // returns a ShellError instead, EXPECT_THROW fails.
    EXPECT_THROW((void)ShellBuilder::with_defaults().run(std::move(context)), LoopLeft);
  }
};

// Z85 turns each 4 bytes into 5 characters, so a 16-byte key becomes 20. The two builders'
// different keys, each present only in its own bridge script, show that every builder draws its
// own key.
TEST(ShellBuilderDefaults, Settings) {
  const ShellBuilder one = ShellBuilder::with_defaults();
  const ShellBuilder two = ShellBuilder::with_defaults();
  ASSERT_EQ(one.bridge_key().size(), 20u);
  const std::optional<std::vector<std::uint8_t>> bytes = z85_decode(one.bridge_key());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 16u);
  EXPECT_NE(one.bridge_key(), two.bridge_key());
  EXPECT_NE(one.page_bridge_script().find(one.bridge_key()), std::string::npos);
  EXPECT_EQ(one.page_bridge_script().find(two.bridge_key()), std::string::npos);
  EXPECT_TRUE(one.command_groups().empty());
  EXPECT_TRUE(one.custom_schemes().empty());
  EXPECT_FALSE(one.menu().has_value());
  EXPECT_FALSE(one.run_anywhere());
  EXPECT_EQ(one.device_event_filter(), DeviceEventFilter::Unfocused);
  // With no command groups, the default app handler answers any command with an error, and the
  // default setup succeeds.
  const InvokeBody payload = nlohmann::json::object();
  ChannelQueue queue;
  const CommandCall call{"anything", payload, "main", "main", {}, queue};
  EXPECT_FALSE(one.app_handler()(call).has_value());
  EXPECT_TRUE(one.setup()(ShellHandle{}).has_value());
}

// The texts escape quotes, backslashes and newlines inside the quoted parts. For example, the
// plugin name a"b is printed as "a\"b".
TEST(ShellErrorText, DebugTexts) {
  EXPECT_EQ(ShellError::runtime({RuntimeCause::Kind::Os, "Access is denied. (os error 5)"}).debug_text(),
            "Runtime(Os(\"Access is denied. (os error 5)\"))");
  EXPECT_EQ(ShellError::runtime({RuntimeCause::Kind::GtkInit, "cannot open the display DISPLAY=:9"}).debug_text(),
            "Runtime(GtkInit(\"cannot open the display DISPLAY=:9\"))");
  EXPECT_EQ(ShellError::runtime(RuntimeCause::off_first_thread()).debug_text(),
            "Runtime(EventLoopOffFirstThread(\"the event loop can only be created on the process's first thread\"))");
  EXPECT_EQ(ShellError::plugin_initialization("a\"b", "line\nnext\\").debug_text(),
            "PluginInitialization(\"a\\\"b\", \"line\\nnext\\\\\")");
  EXPECT_EQ(ShellError::runtime(RuntimeCause::off_first_thread()).kind(), ShellError::Kind::Runtime);
}

// The expectations show that during run() each built-in group is initialised twice but set up
// once, and its setup function is no longer set. Each group is bound to this core and to a loop
// record from the thread that ran run().
TEST_F(ShellRun, StartUpOrderAndGroups) {
  std::vector<std::string> names;
  run(program_context(), [&](ShellCore& core) {
    // The table's mutex is held for the whole walk over the groups.
    std::lock_guard<std::mutex> guard(core.command_groups.lock());
    for (const auto& group : core.command_groups.groups()) {
      SCOPED_TRACE(group->name);
      names.push_back(group->name);
      EXPECT_EQ(group->init_count, 2u);
      EXPECT_EQ(group->setup_runs, 1u);
      EXPECT_FALSE(group->setup);
      EXPECT_TRUE(group->settings.is_null());
      EXPECT_EQ(group->handle.core.get(), &core);
      ASSERT_NE(group->handle.loop_record, nullptr);
      EXPECT_EQ(group->handle.loop_record->thread_id, current_thread_id());
    }
    // Exactly three state entries exist after the first turn: the process environment, the scope
    // table and the channel queue.
    EXPECT_EQ(core.state.size(), 3u);
    const auto environment = core.state.get<ProcessEnvironment>();
    ASSERT_NE(environment, nullptr);
    ASSERT_FALSE(environment->arguments.empty());
    EXPECT_NE(environment->arguments[0].find("shell_test"), std::string::npos);
    EXPECT_NE(core.state.get<ScopeTable>(), nullptr);
    EXPECT_NE(core.state.get<ChannelQueue>(), nullptr);
    EXPECT_FALSE(core.app->setup_pending);
  });
  // Built-in groups come in this fixed order, and the channel group comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image",
                                             "menu", "__channel__"}));
  // create_window follows drive_event_loop, so the main window is made inside the loop's first
  // turn and not before the loop is driven.
  EXPECT_EQ(recorder().calls,
            (std::vector<std::string>{"open_event_loop", "drive_event_loop", "create_window main"}));
  // The loop is opened with the builder's switches.
  ASSERT_TRUE(recorder().loop_options.has_value());
  EXPECT_FALSE(recorder().loop_options->run_anywhere);
  EXPECT_EQ(recorder().loop_options->device_event_filter, DeviceEventFilter::Unfocused);
}

TEST_F(ShellRun, FirstTurnCreatesTheMainWindow) {
  AppContext context = program_context();
  const bool has_icon = context.default_window_icon.has_value();
  // key_holder is never read.
  const std::string key_holder;
  // Calling loop_started a second time must not add a web view, so there is still just the one for
  // "main".
  run(std::move(context), [](ShellCore& core) {
    // A second first turn changes nothing.
    shell_events::loop_started(core);
    EXPECT_EQ(core.webviews.size(), 1u);
    EXPECT_EQ(core.webviews.find(std::string_view("main"))->second.window_label, "main");
  });
  ASSERT_EQ(recorder().windows.size(), 1u);
  const null_backend::RecordedWindow& window = recorder().windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.start_address, "https://halvercove.com/vestral/");
  EXPECT_EQ(window.has_icon, has_icon);
  // Built from XDG_DATA_HOME (set in SetUp) plus the app identifier.
  EXPECT_EQ(window.data_directory, "/tmp/vestral-shell-test-data/com.halvercove.vestral");
  // Four scripts: the main window has no freeze switch and no group or plugin scripts.
  ASSERT_EQ(window.page_scripts.size(), 4u);
  EXPECT_EQ(window.page_scripts[0], internals_script());
  EXPECT_NE(window.page_scripts[1].find("const key = \""), std::string::npos);
  EXPECT_EQ(window.page_scripts[3], render_metadata_script("main", "main"));
  for (const std::string& script : window.page_scripts) {
    EXPECT_EQ(script.find("Object.freeze(Object.prototype)"), std::string::npos);
  }
}

// The "hidden" window has create set to false, so only three windows are made, in list order. App
// pages are placed under the backend's app address, and the space in "a b" is written as %20.
TEST_F(ShellRun, WindowsInListOrderWithTheirAddresses) {
  AppContext context = program_context();
  auto& windows = context.settings.app.windows;
  windows.push_back(WindowSpec{.label = "page", .url = AppPage{LocalPath{"about.html", true}}});
  windows.push_back(WindowSpec{.label = "hidden", .create = false, .url = AppPage{LocalPath{"x.html", true}}});
  windows.push_back(WindowSpec{.label = "nested", .url = AppPage{LocalPath{"docs/a b.html", true}},
                               .data_directory = LocalPath{"/tmp/own-data", true}});
  context.settings.app.security.freeze_prototype = true;
  run(std::move(context));
  ASSERT_EQ(recorder().windows.size(), 3u);
  EXPECT_EQ(recorder().windows[0].label, "main");
  EXPECT_EQ(recorder().windows[1].start_address, "vestral://localhost/about.html");
  EXPECT_EQ(recorder().windows[2].start_address, "vestral://localhost/docs/a%20b.html");
  EXPECT_EQ(recorder().windows[2].data_directory, "/tmp/own-data");
  // With freeze on, the freeze script is the fifth script, at index 4, just after the metadata
  // script.
  EXPECT_EQ(recorder().windows[1].page_scripts.at(4), "Object.freeze(Object.prototype)");
  EXPECT_EQ(recorder().windows[2].page_scripts.at(3), render_metadata_script("nested", "nested"));
}

TEST_F(ShellRun, AppPagesFromAFrontendAddress) {
  AppContext context = program_context();
  context.settings.build.frontend_source = FrontendSource(*parse_web_address({}, "http://127.0.0.1:1420/app/"));
  context.settings.app.windows[0].url = AppPage{LocalPath{"start.html", true}};
  run(std::move(context));
  ASSERT_EQ(recorder().windows.size(), 1u);
  EXPECT_EQ(recorder().windows[0].start_address, "http://127.0.0.1:1420/app/start.html");
}

// A window that cannot be made on the first turn prints "Failed to setup app: ..." on stderr and
// unwinds with FatalUnwind instead of reaching LoopLeft.
TEST_F(ShellRun, AWindowThatCannotBeMadeStopsTheProcess) {
  recorder().create_result = std::unexpected(std::string("no display"));
  // Set here because this test calls run() directly instead of through the fixture's helper.
  recorder().on_drive = [](ShellCore& core) { shell_events::loop_started(core); };
  ::testing::internal::CaptureStderr();
  EXPECT_THROW((void)ShellBuilder::with_defaults().run(program_context()), FatalUnwind);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Failed to setup app: no display"), std::string::npos) << printed;
}

// On any thread other than the first, run() returns a Runtime error before it calls the backend at
// all, so the recorder stays empty.
TEST_F(ShellRun, OffTheFirstThreadNothingIsBuilt) {
  AppContext context = program_context();
  std::optional<ShellError> error;
  std::thread other([&] { error = ShellBuilder::with_defaults().run(std::move(context)); });
  other.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), ShellError::Kind::Runtime);
  EXPECT_TRUE(error->debug_text().starts_with("Runtime(")) << error->debug_text();
  EXPECT_TRUE(recorder().calls.empty());
}

// A failed open_event_loop is returned as is, and the loop is never driven.
TEST_F(ShellRun, EventLoopFailureIsReturned) {
  recorder().open_result = std::unexpected(ShellError::runtime({RuntimeCause::Kind::GtkInit, "no display"}));
  const ShellError error = ShellBuilder::with_defaults().run(program_context());
  EXPECT_EQ(error.debug_text(), "Runtime(GtkInit(\"no display\"))");
  EXPECT_EQ(recorder().calls, (std::vector<std::string>{"open_event_loop"}));
}

// With no fixed runtime, the variable keeps whatever the process had: a set value, or no value at
// all.
TEST_F(ShellRun, RuntimeFolderVariable) {
  // Left as the process found it, set or not.
  ::setenv(kRuntimeVariable, "as found", 1);
  run(program_context());
  EXPECT_STREQ(std::getenv(kRuntimeVariable), "as found");
  ::unsetenv(kRuntimeVariable);
  run(program_context());
  EXPECT_EQ(std::getenv(kRuntimeVariable), nullptr);

  // Only a fixed runtime points it beside the executable.
  AppContext context = program_context();
  context.settings.packaging.windows.webview_install_mode = FixedRuntime{LocalPath{"runtime", true}};
  run(std::move(context));
  const char* value = std::getenv(kRuntimeVariable);
  ASSERT_NE(value, nullptr);
  // The value is the executable's directory, read through /proc/self/exe, joined with the
  // configured runtime folder.
  EXPECT_EQ(std::string(value),
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "runtime").string());
  ::unsetenv(kRuntimeVariable);
}

// The exit is requested only when the last window is gone. Destroying "main" only drops its web
// view. Once "second" goes, exit status 0 is requested, and a repeated destroy or exit_cleanup
// must not request it again.
TEST_F(ShellRun, LastWindowGoneEndsTheLoop) {
  AppContext context = program_context();
  context.settings.app.windows.push_back(WindowSpec{.label = "second", .url = AppPage{LocalPath{"a", true}}});
  run(std::move(context), [](ShellCore& core) {
    shell_events::window_destroyed(core, "main");
    EXPECT_FALSE(recorder().exit_status.has_value());
    EXPECT_EQ(core.webviews.count(std::string_view("main")), 0u);
    shell_events::window_destroyed(core, "second");
    EXPECT_EQ(recorder().exit_status, 0);
    shell_events::window_destroyed(core, "second");
    shell_events::exit_cleanup(core);
  });
  EXPECT_EQ(std::count(recorder().calls.begin(), recorder().calls.end(), "request_exit 0"), 1);
}

// The WebKit facts keep the schemes off localhost, so none are listed. WebView2 lists ipc and
// vestral, then the core's custom schemes in insertion order.
TEST_F(ShellRun, LocalhostHostsAreTheShellsOnlyWhereTheWebViewServesThem) {
  run(program_context(), [](ShellCore& core) {
    core.custom_schemes.emplace("media", CustomScheme{});
    const BackendFacts webkit{"vestral://localhost", false, kWebKitRoads};
    const BackendFacts webview2{"http://vestral.localhost", true, kWebView2Roads};
    EXPECT_TRUE(registered_scheme_names(core, webkit).empty());
    EXPECT_EQ(registered_scheme_names(core, webview2), (std::vector<std::string>{"ipc", "vestral", "media"}));
  });
}

// When allow_exit answers false, closing the last window requests no exit.
TEST_F(ShellRun, ExitCanBeRefused) {
  run(program_context(), [](ShellCore& core) {
    core.allow_exit = [](int) { return false; };
    shell_events::window_destroyed(core, "main");
  });
  EXPECT_FALSE(recorder().exit_status.has_value());
}

// Program context grants no commands, so the percent-encoded plugin:app|version is refused. The
// same refusal is checked on the scheme road, as a JSON string body, and on the channel road, as a
// runCallback with the error id 2.
TEST_F(ShellRun, RequestsThroughTheCore) {
  run(program_context(), [](ShellCore& core) {
    SchemeRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/plugin%3Aapp%7Cversion";
    request.headers = {{"Origin", "https://halvercove.com"},
                       {"Vestral-Invoke-Key", core.bridge_key},
                       {"Vestral-Callback", "1"},
                       {"Vestral-Error", "2"},
                       {"Content-Type", "application/json"}};
    request.webview_label = "main";
    request.page_address = "https://halvercove.com/vestral/";
    const std::optional<SchemeResponse> refused = shell_events::bridge_request(core, request);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(std::string(refused->body.begin(), refused->body.end()),
              "\"Command plugin:app|version not allowed by ACL\"");

    const std::string message = nlohmann::json{{"cmd", "plugin:app|version"},
                                                {"callback", 1},
                                                {"error", 2},
                                                {"payload", nlohmann::json::object()},
                                                {"options", {{"headers", {{"Vestral-Invoke-Key", core.bridge_key}}}}},
                                                {"bridgeSchemeBlocked", true}}
                                    .dump();
    EXPECT_EQ(shell_events::channel_message(core, "main", "https://halvercove.com/vestral/", message),
              "window.__VESTRAL_INTERNALS__.runCallback(2, \"Command plugin:app|version not allowed by ACL\");");

    SchemeRequest page;
    page.method = "GET";
    page.uri = "vestral://localhost/";
    // A GET on the app root is served from the program's own assets: 200, a 108-byte body and one
    // header giving the content type.
    const SchemeResponse served = shell_events::asset_request(core, page);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body.size(), 108u);
    ASSERT_EQ(served.headers.size(), 1u);
    EXPECT_EQ(served.headers[0].value, "text/html");
  });
}

// The built-in handlers, called as the dispatcher would once the gate allows them.
TEST_F(ShellRun, BuiltinHandlers) {
  run(program_context(), [](ShellCore& core) {
    ChannelQueue queue;
    // Finds the group, checks it lists the command, and calls its handler directly, so the access
    // gate is skipped.
    auto call = [&](std::string_view group_name, std::string_view command, nlohmann::json args) {
      const std::shared_ptr<CommandGroup> group = core.command_groups.find(group_name);
      EXPECT_NE(group, nullptr) << group_name;
      EXPECT_TRUE(group->serves(command)) << command;
      const InvokeBody payload = std::move(args);
      return group->handler(group->handle, CommandCall{command, payload, "main", "main", {}, queue});
    };
    // value() on an error result throws, so every command checked this way must succeed.
    auto value = [](const CommandResult& result) { return std::get<nlohmann::json>(result.value()); };
    EXPECT_EQ(value(call("app", "name", {})), "VESTRAL");
    EXPECT_EQ(value(call("app", "version", {})), "0.1.0");
    EXPECT_EQ(value(call("app", "identifier", {})), "com.halvercove.vestral");
    EXPECT_EQ(value(call("app", "shell_version", {})), std::string(kShellVersion));
    EXPECT_EQ(call("app", "exit", {}).error(), "command exit is not available in this shell");
    // A trailing slash is ignored, and a given ext that matches the end is cut off.
    EXPECT_EQ(value(call("path", "basename", {{"path", "/a/b.txt/"}})), "b.txt");
    EXPECT_EQ(value(call("path", "basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}})), "b");
    EXPECT_EQ(value(call("path", "dirname", {{"path", "/a/b/"}})), "/a");
    // A name with no directory part gives ".".
    EXPECT_EQ(value(call("path", "dirname", {{"path", "b"}})), ".");
    // Only the last extension is returned, without its dot.
    EXPECT_EQ(value(call("path", "extname", {{"path", "x/archive.tar.gz"}})), "gz");
    // Joining also normalises, so b/../c becomes c.
    EXPECT_EQ(value(call("path", "join", {{"paths", {"/a", "b/../c", "d"}}})), "/a/c/d");
    EXPECT_EQ(value(call("path", "normalize", {{"path", "/a/./b/../c"}})), "/a/c");
    EXPECT_EQ(value(call("path", "is_absolute", {{"path", "/x"}})), true);
    EXPECT_EQ(value(call("path", "is_absolute", {{"path", "x"}})), false);
    // A missing path argument is an error, not an empty answer.
    EXPECT_FALSE(call("path", "basename", {}).has_value());
    EXPECT_EQ(call("path", "resolve_directory", {}).error(), "command resolve_directory is not available in this shell");
    EXPECT_EQ(call("image", "from_bytes", {}).error(), "making an image from bytes needs ICO or PNG image support");
    EXPECT_EQ(call("image", "from_path", {}).error(), "making an image from a file needs ICO or PNG image support");
    EXPECT_EQ(call("window", "set_title", {}).error(), "command set_title is not available in this shell");

    const auto app = core.command_groups.find("app");
    EXPECT_FALSE(app->serves("register_listener"));
    EXPECT_FALSE(app->serves("remove_listener"));
    // Command counts per group: app has 14 and does not include the listener commands.
    EXPECT_EQ(app->commands.size(), 14u);
    EXPECT_FALSE(core.command_groups.find("webview")->serves("internal_toggle_devtools"));
    EXPECT_EQ(core.command_groups.find("webview")->commands.size(), 17u);
    EXPECT_EQ(core.command_groups.find("window")->commands.size(), 79u);
    EXPECT_EQ(core.command_groups.find("menu")->commands.size(), 22u);
    EXPECT_EQ(core.command_groups.find("path")->commands.size(), 8u);
    EXPECT_EQ(core.command_groups.find("event")->commands.size(), 4u);
    EXPECT_EQ(core.command_groups.find("image")->commands.size(), 5u);
    EXPECT_EQ(core.command_groups.find("resources")->commands, std::vector<std::string_view>{"close"});
    // No tray group is registered.
    EXPECT_EQ(core.command_groups.find("tray"), nullptr);
  });
}

// Adding a group whose name is already present removes the old entry and appends the new one, so
// "a" ends up after "b" and holds the newer page script.
TEST(CommandGroups, SameNameReplacesAndGoesLast) {
  CommandGroupTable table;
  const PluginSettingsMap settings = make_keyed_hash_map<nlohmann::json>();
  auto named = [](std::string name, std::string tag) {
    CommandGroup group;
    group.name = std::move(name);
    group.page_script = std::move(tag);
    return group;
  };
  EXPECT_TRUE(add_command_group(table, ShellHandle{}, settings, named("a", "first")).has_value());
  EXPECT_TRUE(add_command_group(table, ShellHandle{}, settings, named("b", "b")).has_value());
  EXPECT_TRUE(add_command_group(table, ShellHandle{}, settings, named("a", "newer")).has_value());
  ASSERT_EQ(table.groups().size(), 2u);
  EXPECT_EQ(table.groups()[0]->name, "b");
  EXPECT_EQ(table.groups()[1]->name, "a");
  EXPECT_EQ(table.groups()[1]->page_script, "newer");
}

// A failing setup becomes PluginInitialization(name, message) with the message escaped, and the
// group is not added to the table.
TEST(CommandGroups, FailedSetupIsAPluginInitializationError) {
  CommandGroupTable table;
  const PluginSettingsMap settings = make_keyed_hash_map<nlohmann::json>();
  CommandGroup group;
  group.name = "broken";
  group.setup = [](const ShellHandle&, const nlohmann::json&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no \"device\""));
  };
  const std::expected<void, ShellError> added = add_command_group(table, ShellHandle{}, settings, std::move(group));
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error().debug_text(), "PluginInitialization(\"broken\", \"no \\\"device\\\"\")");
  EXPECT_TRUE(table.groups().empty());
}

// Setup receives the settings entry under the group's name, and the group keeps it as well. A
// second init does not run setup again (setup_runs stays 1 while init_count is 2). A group with no
// entry gets null.
TEST(CommandGroups, SettingsEntryOrNull) {
  PluginSettingsMap settings = make_keyed_hash_map<nlohmann::json>();
  settings.emplace("app", nlohmann::json{{"x", 1}});
  nlohmann::json seen_by_setup;
  CommandGroup app;
  app.name = "app";
  app.setup = [&](const ShellHandle&, const nlohmann::json& given) -> std::expected<void, std::string> {
    seen_by_setup = given;
    return {};
  };
  EXPECT_TRUE(init_command_group(app, ShellHandle{}, settings).has_value());
  EXPECT_TRUE(init_command_group(app, ShellHandle{}, settings).has_value());
  EXPECT_EQ(seen_by_setup, (nlohmann::json{{"x", 1}}));
  EXPECT_EQ(app.settings, (nlohmann::json{{"x", 1}}));
  EXPECT_EQ(app.setup_runs, 1u);
  EXPECT_EQ(app.init_count, 2u);
  CommandGroup other;
  other.name = "other";
  EXPECT_TRUE(init_command_group(other, ShellHandle{}, settings).has_value());
  EXPECT_TRUE(other.settings.is_null());
}

}  // namespace
}  // namespace vestral
