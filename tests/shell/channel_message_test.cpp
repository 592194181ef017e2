// The message-channel road: messages the page posts and the scripts that answer them, including
// messages that cannot be read and which successes wait in the channel queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge_request.hpp"
#include "shell/channel_message.hpp"
#include "tests/shell/shell_fixtures.hpp"

namespace vestral {
namespace {

using testing_support::BridgeWorld;
using testing_support::Grants;
using testing_support::kKey;

// The page used by most rows; "local page still remote" shows that a local page address gets no
// local treatment on this road.
constexpr std::string_view kRemotePage = "https://halvercove.com/vestral/";

// A message as the page bridge posts it.
std::string message(std::string_view command, nlohmann::json payload = nlohmann::json::object(),
                    bool blocked = true, nlohmann::json extra_headers = nlohmann::json::object()) {
  // Builds the message the page bridge posts, with lower-case header names, the run's key, and
  // callback and error ids 1 and 2. Those ids are the numbers the expected scripts pass to
  // runCallback.
  nlohmann::json headers = {{"vestral-invoke-key", std::string(kKey)},
                            {"content-type", "application/json"},
                            {"vestral-callback", "1"},
                            {"vestral-error", "2"}};
  // update overwrites keys already present, so extra_headers can replace the key or the content
  // type as well as add headers.
  headers.update(extra_headers);
  // bridgeSchemeBlocked defaults to true, under which successes come back by script. With false,
  // objects, arrays and bytes wait in the queue, as QueueRule shows.
  return nlohmann::json{{"cmd", command},
                        {"callback", 1},
                        {"error", 2},
                        {"payload", payload},
                        {"options", {{"headers", headers}}},
                        {"bridgeSchemeBlocked", blocked}}
      .dump();
}

// Parses text and either stores value under field or removes the field. Rows use it to break one
// field of an otherwise valid message.
std::string with(std::string text, const char* field, nlohmann::json value) {
  nlohmann::json parsed = nlohmann::json::parse(text);
  // kDrop is the removal marker; any other value, null included, is stored in the field.
  if (value.is_discarded()) {
    parsed.erase(field);
  } else {
    parsed[field] = value;
  }
  return parsed.dump();
}

const nlohmann::json kDrop = nlohmann::json(nlohmann::json::value_t::discarded);

// One posted message with the script it must produce, or none.
struct Row {
  const char* name;
  Grants grants;
  std::string webview;
  std::string page;
  // The raw message text, possibly not JSON at all.
  std::string text;
  std::optional<std::string> script;   // none: no reply
};

std::vector<Row> rows() {
  // ok is valid, but Grants::None refuses its command, so a row built from it with one field
  // broken differs from refusal only in that field.
  const std::string ok = message("plugin:app|version");
  const std::string main = "main";
  const std::string page(kRemotePage);
  // A reading error answers with a console.error script rather than a callback, as the ids to call
  // back may be unread.
  auto console = [](std::string text) { return "console.error(\"" + text + "\");"; };
  // Failures call back id 2, the error id message() sets; success calls id 1.
  auto error = [](std::string json) { return "window.__VESTRAL_INTERNALS__.runCallback(2, " + json + ");"; };
  auto success = [](std::string json) { return "window.__VESTRAL_INTERNALS__.runCallback(1, " + json + ");"; };
  nlohmann::json bad_key_headers = {{"vestral-invoke-key", "not the key"}};
  // "bytes not bytes" pairs show that 256 in a binary payload is only rejected once the key and
  // the gate pass. A wrong key gets no script at all. Nesting past 512 levels is unreadable even
  // without a key. The last row's U+2028, U+2029, quote and "</script>" must come out escaped
  // inside the string.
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
      // The payload is read only for a request that has passed the key and the gate.
      {"bytes not bytes, refused", Grants::None, main, page,
       message("x", {1, 256}, true, {{"content-type", "application/octet-stream"}}),
       error("\"Command x not allowed by ACL\"")},
      {"bytes not bytes, allowed", Grants::Some, main, page,
       message("plugin:demo|echo", {1, 256}, true, {{"content-type", "application/octet-stream"}}),
       error("\"binary payload must be an array of bytes\"")},
      {"unknown web view", Grants::None, "gone", page, ok, console("failed to acquire webview reference")},
      {"wrong key", Grants::None, main, page, message("x", {}, true, bad_key_headers), std::nullopt},
      {"wrong key, payload never read", Grants::None, main, page,
       message("x", {1, 256}, true, {{"content-type", "application/octet-stream"}, {"vestral-invoke-key", "no"}}),
       std::nullopt},
      // Nesting beyond the reader's limit makes the whole message unreadable, key or not.
      {"deep payload", Grants::Some, main, page,
       R"({"cmd":"plugin:demo|echo","callback":1,"error":2,"options":{"headers":{"vestral-invoke-key":")" +
           std::string(kKey) + R"("}},"payload":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
       console("message is nested too deeply (more than 512 levels)")},
      {"deep payload, no key", Grants::None, main, page,
       R"({"cmd":"x","callback":1,"error":2,"payload":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
       console("message is nested too deeply (more than 512 levels)")},
      {"payload near the limit", Grants::Some, main, page,
       message("plugin:demo|echo", nlohmann::json::parse(std::string(500, '[') + std::string(500, ']'))),
       success(std::string(500, '[') + std::string(500, ']'))},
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

// Runs each message through handle_channel_message in a fresh world and checks the script, stderr,
// and that nothing was queued.
TEST(ChannelMessage, ScriptsTable) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    BridgeWorld world(row.grants);
    ::testing::internal::CaptureStderr();
    const std::optional<std::string> script = handle_channel_message(world.context(), row.webview, row.page, row.text);
    // Captured per row, so printed holds only what this message wrote.
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(script, row.script);
    // stderr is written exactly when no script is returned, as for a wrong key. Rows that answer
    // by console.error send that text to the page and print nothing.
    EXPECT_EQ(printed.empty(), row.script.has_value()) << printed;
    // No row here queues anything: its successes either have the scheme blocked or return a number
    // or string, which never wait.
    EXPECT_EQ(world.queue.size(), 0u);
  }
}

// The same answers as JSON for a channel whose post takes a reply (the frame's own bridge
// settles the call from it).
TEST(ChannelMessage, ReplyJson) {
  struct Case {
    const char* name;
    Grants grants;
    std::string text;
    // An empty optional means the message gets no reply.
    std::optional<nlohmann::json> reply;
  };
  // The reply forms: a console text for an unreadable message, a callback id with a JSON value or
  // a byte array, and, for a queued value, the queue id with both callback ids.
  const Case cases[] = {
      {"unreadable", Grants::None, "{oops", nlohmann::json{{"console", "message is not valid JSON"}}},
      {"refused", Grants::None, message("plugin:app|version"),
       nlohmann::json{{"callback", 2}, {"json", "Command plugin:app|version not allowed by ACL"}}},
      {"value", Grants::Some, message("plugin:demo|echo", "\u2028 text"),
       nlohmann::json{{"callback", 1}, {"json", "\u2028 text"}}},
      {"bytes", Grants::Some, message("plugin:demo|bytes"), nlohmann::json{{"callback", 1}, {"bytes", {1, 2, 3}}}},
      {"queued", Grants::Some, message("plugin:demo|echo", {1}, false),
       nlohmann::json{{"fetch", 1}, {"callback", 1}, {"error", 2}}},
      {"wrong key", Grants::None, message("x", {}, true, {{"vestral-invoke-key", "no"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeWorld world(c.grants);
    ::testing::internal::CaptureStderr();
    // answer_channel_message gives the structured reply; channel_reply_json then writes it as JSON
    // text.
    const std::optional<ChannelReply> reply = answer_channel_message(world.context(), "main", kRemotePage, c.text);
    ::testing::internal::GetCapturedStderr();
    // ASSERT ends the whole test at the first case whose reply is present when it should be
    // absent, or the other way round.
    ASSERT_EQ(reply.has_value(), c.reply.has_value());
    if (!reply) continue;
    nlohmann::json expected = *c.reply;
    // The queue assigns the id, so the expected value takes it from the reply and the check covers
    // the other fields.
    if (expected.contains("fetch")) expected["fetch"] = reply->channel_id;  // the queue's own id
    // Both sides are compared as parsed JSON, so key order and escaping, such as that of U+2028,
    // do not matter.
    EXPECT_EQ(nlohmann::json::parse(channel_reply_json(*reply)), expected);
  }
}

// With the scheme open, objects, arrays and bytes wait in the queue; the page fetches them with
// the channel group's command, whose own result always comes by script.
TEST(ChannelMessage, QueueRule) {
  struct Case {
    std::string text;
    std::string queued;   // the value the fetch then gives, as a script expression
  };
  // An object, an array and bytes, each with the scheme open, so each must be queued instead of
  // answered by script.
  for (const Case& c : std::vector<Case>{{message("plugin:demo|echo", {{"a", 1}}, false), "{\"a\":1}"},
                                         {message("plugin:demo|echo", {1, 2}, false), "[1,2]"},
                                         {message("plugin:demo|bytes", {}, false), "new Uint8Array([1,2,3]).buffer"}}) {
    SCOPED_TRACE(c.text);
    // A fresh world per case, so the queue holds only this case's value.
    BridgeWorld world(Grants::Some);
    const std::optional<std::string> script = handle_channel_message(world.context(), "main", kRemotePage, c.text);
    ASSERT_TRUE(script.has_value());
    ASSERT_EQ(world.queue.size(), 1u);
    const std::string prefix = "window.__VESTRAL_INTERNALS__.fetchChannelData(";
    ASSERT_TRUE(script->starts_with(prefix)) << *script;
    // The trailing 1 and 2 are the callback and error ids message() set.
    ASSERT_TRUE(script->ends_with(", 1, 2);")) << *script;
    // Takes the text between prefix and suffix, for example "7" from "…fetchChannelData(7, 1,
    // 2);".
    const std::string id = script->substr(prefix.size(), script->size() - prefix.size() - std::string(", 1, 2);").size());

    // The fetch also has the scheme open, yet its own result comes by script and is never queued
    // again.
    const std::string fetch =
        message("plugin:__channel__|fetch", nullptr, false, {{"vestral-channel-id", id}});
    EXPECT_EQ(handle_channel_message(world.context(), "main", kRemotePage, fetch),
              "window.__VESTRAL_INTERNALS__.runCallback(1, " + c.queued + ");");
    // The fetch removed the queued value.
    EXPECT_EQ(world.queue.size(), 0u);
    // A second fetch of the same id fails by error id 2 with "data not found".
    EXPECT_EQ(handle_channel_message(world.context(), "main", kRemotePage, fetch),
              "window.__VESTRAL_INTERNALS__.runCallback(2, \"data not found\");");
  }
}

}  // namespace
}  // namespace vestral
