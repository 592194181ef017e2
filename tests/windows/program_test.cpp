// The program's Windows paths: the default window icon read from this executable's own
// resources, a context built on the 8 MiB context thread, an embedded asset unpacked, and the
// entry's failure reports from programs built with broken constants.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "context/assets.hpp"
#include "context/window_icon.hpp"
#include "shell/shell_builder.hpp"
#include "src/context_thread.hpp"
#include "tests/windows/child_process.hpp"

namespace vestral {
PackedAssetTable windows_fixture_asset_table();
}

namespace {

using vestral::windows_tests::ChildRun;
using vestral::windows_tests::own_folder;
using vestral::windows_tests::run_child;

TEST(WindowIcon, GroupIsLoadedAtTheSystemSizeFullyOpaque) {
  ASSERT_EQ(::GetSystemMetrics(SM_CXICON), 32);
  const std::optional<vestral::IconBitmap> icon = vestral::icon_group_to_bitmap();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->pixels.size(), 4096u);
  for (std::size_t i = 3; i < icon->pixels.size(); i += 4) ASSERT_EQ(icon->pixels[i], 255) << i;
  // White line work on black: both must be there, in red-green-blue order (grey, so the
  // three agree).
  bool white = false, black = false;
  for (std::size_t i = 0; i < icon->pixels.size(); i += 4) {
    EXPECT_EQ(icon->pixels[i], icon->pixels[i + 2]);
    white = white || icon->pixels[i] == 255;
    black = black || icon->pixels[i] == 0;
  }
  EXPECT_TRUE(white);
  EXPECT_TRUE(black);
}

TEST(ContextThread, BuildsTheContextOnItsOwnEightMebibyteThread) {
  vestral::ThreadSettings settings{"app context creation", std::size_t{8} << 20};
  vestral::ContextWork work{vestral::embedded_asset_table(), std::source_location::current(), nullptr};
  auto handle = vestral::launch_thread(std::move(settings), std::move(work));
  ASSERT_TRUE(handle.has_value()) << handle.error().debug_text();
  vestral::ThreadOutcome outcome = vestral::wait_for_thread(std::move(*handle));
  auto* context = std::get_if<vestral::AppContext>(&outcome);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->settings.identifier, "com.halvercove.vestral");
  ASSERT_EQ(context->settings.app.windows.size(), 1u);
  EXPECT_EQ(context->settings.app.windows[0].label, "main");
  ASSERT_TRUE(context->default_window_icon.has_value());
  EXPECT_EQ(context->default_window_icon->pixels.size(), 4096u);
  EXPECT_TRUE(context->assets.all_entries().size() == 1);

  // The program's install mode is no fixed runtime: the runtime folder variable stays as the
  // process had it, set or unset.
  constexpr wchar_t kVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  ::SetEnvironmentVariableW(kVariable, nullptr);
  vestral::point_webview_runtime(context->settings);
  EXPECT_EQ(::GetEnvironmentVariableW(kVariable, nullptr, 0), 0u);
  _wputenv_s(kVariable, L"C:\\elsewhere");
  vestral::point_webview_runtime(context->settings);
  wchar_t value[64] = {};
  ::GetEnvironmentVariableW(kVariable, value, 64);
  EXPECT_STREQ(value, L"C:\\elsewhere");
  EXPECT_STREQ(_wgetenv(kVariable), L"C:\\elsewhere");
  ::SetEnvironmentVariableW(kVariable, nullptr);

  // A fixed runtime is looked for in the folder beside the executable.
  context->settings.packaging.windows.webview_install_mode =
      vestral::FixedRuntime{vestral::LocalPath{"runtime", true}};
  vestral::point_webview_runtime(context->settings);
  const char* pointed = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  ASSERT_NE(pointed, nullptr);
  EXPECT_EQ(std::string(pointed), own_folder() + "runtime");
  _putenv_s("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "");
}

TEST(Assets, PackedFilesUnpackToTheirBytes) {
#if defined(VESTRAL_NO_BROTLI_DECODER)
  GTEST_SKIP() << "lib/brotli is not in the tree: this build has no Brotli decoder";
#endif
  struct Case {
    vestral::PackedAssetTable (*table)();
    const char* asset_path;
    const char* file;  // beside this program
  };
  const Case cases[] = {
      {&vestral::embedded_asset_table, "/index.html", "index.html"},
      {&vestral::windows_fixture_asset_table, "/source.cpp", "asset_fixture\\source.cpp"},
      {&vestral::windows_fixture_asset_table, "/letters.txt", "asset_fixture\\letters.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset_path);
    std::ifstream file(own_folder() + c.file, std::ios::binary);
    ASSERT_TRUE(file);
    const std::vector<std::uint8_t> expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const vestral::AssetProvider provider(c.table());
    const std::optional<std::vector<std::uint8_t>> unpacked = provider.lookup(c.asset_path);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ(*unpacked, expected);
  }
}

// The same reports as on Linux: the context thread's, then the note, then the fixed line.
TEST(Entry, ContextBuildFailuresReportOnTheContextThreadThenTheFixedLine) {
  struct Case {
    const char* program;
    const char* message;  // regex
  };
  const Case cases[] = {
      {"entry_bad_address.exe", "called `value\\(\\)` on a failed result: InvalidDomainCharacter\n"},
      {"entry_bad_version.exe", "called `value\\(\\)` on a failed result: Error\\(\"[^\n]+\"\\)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const ChildRun run = run_child(own_folder() + c.program, {});
    EXPECT_EQ(run.exit_code, 101u);
    const std::regex expected(
        "\nthread 'app context creation' \\(([0-9]+)\\) stopped on a fatal error at src/main.cpp:3:14:\n" +
        std::string(c.message) +
        "note: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n"
        "the generated application context failed during creation\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(run.err, found, expected)) << run.err;
    // A thread id of the system's, never the first thread's: Windows numbers threads in fours.
    EXPECT_EQ(std::stoul(found[1].str()) % 4, 0u);
  }
}

}  // namespace
