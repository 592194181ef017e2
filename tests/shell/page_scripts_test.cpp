// The page scripts: what every web view gets, in which order, and (in Node, with a stand-in for
// the engine) how the bridge sends requests and settles its callbacks on both roads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/page_scripts.hpp"
#include "shell/text_codec.hpp"

namespace vestral {
namespace {

// Twenty punctuation characters, the length of a builder's key. Many of them would break a script
// if pasted in raw, so the tests can tell a JSON-encoded key from a plain one.
constexpr std::string_view kKey = "AbC.-:+=^!/*?&<>()[]";

// The expected order is: internals, bridge, marker and metadata; then the prototype freeze only
// when it is switched on; then group scripts; then plugin scripts.
TEST(PageScripts, OrderAndFreezeSwitch) {
  const std::string bridge = render_page_bridge(kKey, kWebKitRoads);
  const std::vector<std::string> group_scripts = {"/* group */"};
  const std::optional<std::vector<std::string_view>> plugin_scripts = std::vector<std::string_view>{"/* plugin */"};
  for (const bool freeze : {false, true}) {
    SCOPED_TRACE(freeze);
    const std::vector<std::string> scripts =
        compose_page_scripts(PageScriptInputs{bridge, freeze, "main", "main", group_scripts, &plugin_scripts});
    std::vector<std::string> expected = {std::string(internals_script()), bridge, std::string(marker_script()),
                                         render_metadata_script("main", "main")};
    if (freeze) expected.emplace_back("Object.freeze(Object.prototype)");
    expected.emplace_back("/* group */");
    expected.emplace_back("/* plugin */");
    EXPECT_EQ(scripts, expected);
  }
  // When plugin scripts are absent and there are no group scripts, only the four fixed scripts
  // remain, and none of them freezes the prototype.
  const std::optional<std::vector<std::string_view>> absent;
  const auto scripts = compose_page_scripts(PageScriptInputs{bridge, false, "main", "main", {}, &absent});
  EXPECT_EQ(scripts.size(), 4u);
  for (const std::string& script : scripts) EXPECT_EQ(script.find("Object.freeze(Object.prototype)"), std::string::npos);
}

// Both template placeholders must be replaced, and the key must appear exactly as script_json
// writes it.
TEST(PageScripts, KeyAndLabelsAreWrittenAsJson) {
  const std::string bridge = render_page_bridge(kKey, kWebKitRoads);
  EXPECT_NE(bridge.find("const key = " + script_json(std::string(kKey)) + ";"), std::string::npos);
  EXPECT_EQ(bridge.find("@KEY@"), std::string::npos);
  EXPECT_EQ(bridge.find("@FETCH@"), std::string::npos);
  const std::string metadata = render_metadata_script("w\"1\u2028", "v</script>");
  EXPECT_NE(metadata.find("label: \"w\\\"1\\u2028\""), std::string::npos) << metadata;
  EXPECT_EQ(metadata.find("\u2028"), std::string::npos);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Skipped when the configured node path is empty or ends in NOTFOUND, which is the form a
// build-time lookup leaves when it finds nothing.
TEST(PageScripts, BridgeBehaviourInNode) {
  const std::string node = VESTRAL_NODE;
  if (node.empty() || node.ends_with("NOTFOUND")) GTEST_SKIP() << "node is not installed";
  const std::string harness = read_file(std::filesystem::path(VESTRAL_SHELL_TEST_DIR) / "page_bridge_harness.js");
  ASSERT_FALSE(harness.empty());

  for (const bool freeze : {false, true}) {
    SCOPED_TRACE(freeze);
    // The prelude stubs fetch and webkit.messageHandlers.ipc so that what the bridge sends is
    // captured in sent and posted, and it gives the harness the values the bridge should report.
    std::string program =
        "globalThis.window = globalThis;\n"
        "const sent = [];\nconst posted = [];\nlet nextReply = null;\n"
        "globalThis.fetch = async (url, init) => { sent.push({ url, init }); return nextReply(); };\n"
        "window.webkit = { messageHandlers: { ipc: { postMessage: (text) => posted.push(text) } } };\n"
        "const EXPECTED_KEY = " + script_json(std::string(kKey)) + ";\n"
        "const EXPECTED_WINDOW = \"main\";\nconst EXPECTED_WEBVIEW = \"view\\\"1\";\n"
        "const EXPECT_FROZEN = " + std::string(freeze ? "true" : "false") + ";\n";
    const std::optional<std::vector<std::string_view>> absent;
    // Twice, as in a frame that runs the scripts again: the second run changes nothing.
    for (int run = 0; run < 2; ++run) {
      for (const std::string& script : compose_page_scripts(
               PageScriptInputs{render_page_bridge(kKey, kWebKitRoads), freeze, "main", "view\"1", {}, &absent})) {
        program += script;
        program += ";\n";   // the engine runs each script on its own; here they share one file
      }
    }
    program += harness;

    // The process id and the freeze suffix give each run its own directory, so concurrent test
    // processes and the two loop passes do not collide.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vestral-bridge-" + std::to_string(::getpid()) + (freeze ? "-f" : ""));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bridge.js") << program;
    // Both stdout and stderr go to out.txt, so a node stack trace reaches the failure message.
    const std::string command = node + " " + (dir / "bridge.js").string() + " > " + (dir / "out.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = read_file(dir / "out.txt");
    // The directory is removed before the expectations run, so a failure leaves no files behind.
    std::filesystem::remove_all(dir);
    // Both are needed: the exit status catches a crash, and the PASS line shows that the harness
    // ran to its end.
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("PASS"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace vestral
