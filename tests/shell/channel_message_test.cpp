// The message-channel road: messages the page posts and the scripts that answer them, including
// messages that cannot be read and which successes wait in the channel queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge_request.hpp"
#include "tests/shell/shell_fixtures.hpp"

namespace vestral {
namespace {

using testing_support::BridgeWorld;
using testing_support::Grants;
using testing_support::kKey;

constexpr std::string_view kRemotePage = "https://halvercove.com/vestral/";

// A message as the page bridge posts it.
std::string message(std::string_view command, nlohmann::json payload = nlohmann::json::object(),
                    bool blocked = true, nlohmann::json extra_headers = nlohmann::json::object()) {
  nlohmann::json headers = {{"vestral-invoke-key", std::string(kKey)},
                            {"content-type", "application/json"},
                            {"vestral-callback", "1"},
                            {"vestral-error", "2"}};
  headers.update(extra_headers);
  return nlohmann::json{{"cmd", command},
                        {"callback", 1},
                        {"error", 2},
                        {"payload", payload},
                        {"options", {{"headers", headers}}},
                        {"bridgeSchemeBlocked", blocked}}
      .dump();
}

std::string with(std::string text, const char* field, nlohmann::json value) {
  nlohmann::json parsed = nlohmann::json::parse(text);
  if (value.is_discarded()) {
    parsed.erase(field);
  } else {
    parsed[field] = value;
  }
  return parsed.dump();
}

const nlohmann::json kDrop = nlohmann::json(nlohmann::json::value_t::discarded);

struct Row {
  const char* name;
  Grants grants;
  std::string webview;
  std::string page;
  std::string text;
  std::optional<std::string> script;   // none: no reply
};

std::vector<Row> rows() {
  const std::string ok = message("plugin:app|version");
  const std::string main = "main";
  const std::string page(kRemotePage);
  auto console = [](std::string text) { return "console.error(\"" + text + "\");"; };
  auto error = [](std::string json) { return "window.__VESTRAL_INTERNALS__.runCallback(2, " + json + ");"; };
  auto success = [](std::string json) { return "window.__VESTRAL_INTERNALS__.runCallback(1, " + json + ");"; };
  nlohmann::json bad_key_headers = {{"vestral-invoke-key", "not the key"}};
  return {
      {"not json", Grants::None, main, page, "{oops", console("message is not valid JSON")},
      {"not an object", Grants::None, main, page, "[1,2]", console("message is not a JSON object")},
      {"no cmd", Grants::None, main, page, with(ok, "cmd", kDrop), console("missing cmd field")},
      {"cmd not text", Grants::None, main, page, with(ok, "cmd", 5), console("cmd field must be a string")},
      {"no callback", Grants::None, main, page, with(ok, "callback", kDrop), console("missing callback id")},
      {"negative callback", Grants::None, main, page, with(ok, "callback", -1),
       console("callback id must be a 32-bit unsigned number")},
      {"fractional error id", Grants::None, main, page, with(ok, "error", 1.5),
       console("error id must be a 32-bit unsigned number")},
      {"huge error id", Grants::None, main, page, with(ok, "error", 4294967296ULL),
       console("error id must be a 32-bit unsigned number")},
      {"options not an object", Grants::None, main, page, with(ok, "options", "x"),
       console("options must be an object")},
      {"header not text", Grants::None, main, page, with(ok, "options", {{"headers", {{"a", 1}}}}),
       console("header values must be strings")},
      {"no key", Grants::None, main, page, with(ok, "options", nlohmann::json::object()),
       console("missing invoke key header")},
      {"blocked flag not boolean", Grants::None, main, page, with(ok, "bridgeSchemeBlocked", "yes"),
       console("bridgeSchemeBlocked must be a boolean")},
      {"unknown content type", Grants::None, main, page,
       message("x", {}, true, {{"content-type", "text/plain"}}), console("unknown content type")},
      {"bytes not bytes", Grants::None, main, page,
       message("x", {1, 256}, true, {{"content-type", "application/octet-stream"}}),
       console("binary payload must be an array of bytes")},
      {"unknown web view", Grants::None, "gone", page, ok, console("failed to acquire webview reference")},
      {"wrong key", Grants::None, main, page, message("x", {}, true, bad_key_headers), std::nullopt},
      // Decisions, as on the bridge scheme.
      {"refused", Grants::None, main, page, ok, error("\"Command plugin:app|version not allowed by ACL\"")},
      {"local page still remote", Grants::None, main, "vestral://localhost/", message("nothing"),
       error("\"Command nothing not allowed by ACL\"")},
      {"fetch without id", Grants::None, main, page, message("plugin:__channel__|fetch"),
       error("\"missing channel id header\"")},
      {"fetch with id", Grants::None, main, page,
       message("plugin:__channel__|fetch", {}, true, {{"vestral-channel-id", "9"}}), error("\"data not found\"")},
      // Successes that go by script.
      {"object, scheme blocked", Grants::Some, main, page, message("plugin:demo|echo", {{"a", 1}}),
       success("{\"a\":1}")},
      {"number, scheme open", Grants::Some, main, page, message("plugin:demo|echo", 5, false), success("5")},
      {"string like an array", Grants::Some, main, page, message("plugin:demo|echo", "[x", false),
       success("\"[x\"")},
      {"bytes, scheme blocked", Grants::Some, main, page, message("plugin:demo|bytes"),
       success("new Uint8Array([1,2,3]).buffer")},
      {"bytes sent as bytes", Grants::Some, main, page,
       message("plugin:demo|echo", {0, 255}, true, {{"content-type", "application/octet-stream"}}),
       success("new Uint8Array([0,255]).buffer")},
      {"failure", Grants::Some, main, page, message("plugin:demo|fail", {}, false), error("\"boom\"")},
      // Values are written so that no text can end the expression early.
      {"escaped text", Grants::None, main, page, message("a\u2028b\u2029c\");alert(1)//</script>"),
       error("\"Command a\\u2028b\\u2029c\\\");alert(1)//</script> not allowed by ACL\"")},
  };
}

TEST(ChannelMessage, ScriptsTable) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    BridgeWorld world(row.grants);
    ::testing::internal::CaptureStderr();
    const std::optional<std::string> script = handle_channel_message(world.context(), row.webview, row.page, row.text);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(script, row.script);
    EXPECT_EQ(printed.empty(), row.script.has_value()) << printed;
    EXPECT_EQ(world.queue.size(), 0u);
  }
}

// With the scheme open, objects, arrays and bytes wait in the queue; the page fetches them with
// the channel group's command, whose own result always comes by script.
TEST(ChannelMessage, QueueRule) {
  struct Case {
    std::string text;
    std::string queued;   // the value the fetch then gives, as a script expression
  };
  for (const Case& c : std::vector<Case>{{message("plugin:demo|echo", {{"a", 1}}, false), "{\"a\":1}"},
                                         {message("plugin:demo|echo", {1, 2}, false), "[1,2]"},
                                         {message("plugin:demo|bytes", {}, false), "new Uint8Array([1,2,3]).buffer"}}) {
    SCOPED_TRACE(c.text);
    BridgeWorld world(Grants::Some);
    const std::optional<std::string> script = handle_channel_message(world.context(), "main", kRemotePage, c.text);
    ASSERT_TRUE(script.has_value());
    ASSERT_EQ(world.queue.size(), 1u);
    const std::string prefix = "window.__VESTRAL_INTERNALS__.fetchChannelData(";
    ASSERT_TRUE(script->starts_with(prefix)) << *script;
    ASSERT_TRUE(script->ends_with(", 1, 2);")) << *script;
    const std::string id = script->substr(prefix.size(), script->size() - prefix.size() - std::string(", 1, 2);").size());

    const std::string fetch =
        message("plugin:__channel__|fetch", nullptr, false, {{"vestral-channel-id", id}});
    EXPECT_EQ(handle_channel_message(world.context(), "main", kRemotePage, fetch),
              "window.__VESTRAL_INTERNALS__.runCallback(1, " + c.queued + ");");
    EXPECT_EQ(world.queue.size(), 0u);
    EXPECT_EQ(handle_channel_message(world.context(), "main", kRemotePage, fetch),
              "window.__VESTRAL_INTERNALS__.runCallback(2, \"data not found\");");
  }
}

}  // namespace
}  // namespace vestral
