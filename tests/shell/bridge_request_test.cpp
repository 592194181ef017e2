// The bridge scheme's request function: one table of requests and the replies they must get,
// covering the replies of the scheme and each step of the decision, from remote and local pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge_request.hpp"
#include "shell/text_codec.hpp"
#include "tests/shell/shell_fixtures.hpp"

namespace vestral {
namespace {

using testing_support::BridgeWorld;
using testing_support::Grants;
using testing_support::kKey;

// The remote pair is what post() puts on every request, so a row that does not change them models
// a call from the remote start page whose Origin matches that page. Rows that mix this pair with
// the local one show that the page address and the Origin must both be local before any local
// treatment applies.
constexpr std::string_view kRemotePage = "https://halvercove.com/vestral/";
constexpr std::string_view kRemoteOrigin = "https://halvercove.com";
// The local pair: with both the page address and the Origin set to these, a bare command (one
// without "plugin:") under Grants::None reaches its handler with no grant, as the "local bare
// known" row expects.
constexpr std::string_view kLocalPage = "vestral://localhost/index.html";
constexpr std::string_view kLocalOrigin = "vestral://localhost";

// Removes every header whose name equals name exactly, then adds at most one. An empty optional
// leaves the header out, which is how rows model a missing header. Erasing first means the bridge
// sees the row's value and never post()'s default next to it.
void set_header(SchemeRequest& request, std::string name, std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const HttpHeader& h) { return h.name == name; });
  if (value) request.headers.push_back({std::move(name), std::move(*value)});
}

// A well-formed POST from the remote start page; rows change what they test.
SchemeRequest post(std::string_view encoded_command) {
  SchemeRequest request;
  request.method = "POST";
  // The command is appended unchanged, so rows write it percent-encoded, as an address carries it.
  // The replies name it decoded: "plugin%3Aapp%7Cversion" comes back as "plugin:app|version".
  request.uri = "ipc://localhost/" + std::string(encoded_command);
  // These defaults pass every reading step: the run's key, numeric callback and error ids, and a
  // JSON content type. A row then breaks one of them, and the reply names that step.
  request.headers = {{"Origin", std::string(kRemoteOrigin)},
                     {"Vestral-Invoke-Key", std::string(kKey)},
                     {"Vestral-Callback", "11"},
                     {"Vestral-Error", "12"},
                     {"Content-Type", "application/json"}};
  // "{}" is valid JSON, so a body error can only come from a row that sets its own body.
  request.body = {'{', '}'};
  // "main" is the label the fixture's world resolves; the "unknown web view" row changes it to get
  // the 500 reply.
  request.webview_label = "main";
  request.page_address = std::string(kRemotePage);
  return request;
}

// Both arguments are copied into the lambda as strings because the change is stored in a Row and
// runs only after rows() has returned.
std::function<void(SchemeRequest&)> from(std::string_view page, std::string_view origin) {
  return [page = std::string(page), origin = std::string(origin)](SchemeRequest& r) {
    r.page_address = page;
    set_header(r, "Origin", origin);
  };
}
// Captures by value for the same reason as from(); an empty value makes the change remove the
// header.
std::function<void(SchemeRequest&)> header(std::string name, std::optional<std::string> value) {
  return [=](SchemeRequest& r) { set_header(r, name, value); };
}
// Replaces the whole body with the bytes of text, which need not be valid JSON or even text.
std::function<void(SchemeRequest&)> body(std::string text) {
  return [=](SchemeRequest& r) { r.body.assign(text.begin(), text.end()); };
}

// One request and the reply it must get: post(command) with each entry of changes applied in
// order, so a later change overrides an earlier one.
struct Row {
  const char* name;
  // Grants::Some is what lets rows reach the plugin:demo handlers. It also puts local bare
  // commands behind the app table: "nothing" is refused there, while it is only "not found" under
  // Grants::None.
  Grants grants;
  std::string command;                                 // as the address carries it
  std::vector<std::function<void(SchemeRequest&)>> changes;
  // Reading errors answer 500, methods other than POST and OPTIONS answer 405, and every decision
  // answers 200, with success or failure told by the Vestral-Response header.
  int status;
  std::optional<std::string> status_header;            // "ok", "error", or none
  std::string content_type;                            // "" for none
  std::string body;
};

// Replies carry one of these two content types, except the OPTIONS reply, which has none, and the
// bytes handler, which has its own.
const std::string kJson = "application/json";
const std::string kText = "text/plain";

// Each row runs in a fresh world, so rows share no grants or queue and can be listed in any order.
std::vector<Row> rows() {
  auto json_error = [](std::string text) { return body_json(nlohmann::json(text)); };
  // Rows pairing "refused" with "handled" show that the gate runs before the body is read: a
  // broken body only matters once a handler is reached. A body of 200'000 open brackets is a
  // reading error. Exactly 512 levels is still accepted and echoed back unchanged.
  return {
      // Methods.
      {"options", Grants::None, "x", {[](SchemeRequest& r) { r.method = "OPTIONS"; }}, 200, {}, "", ""},
      {"get", Grants::None, "x", {[](SchemeRequest& r) { r.method = "GET"; }}, 405, {}, kText,
       "only POST and OPTIONS are allowed"},
      {"put", Grants::None, "x", {[](SchemeRequest& r) { r.method = "PUT"; }}, 405, {}, kText,
       "only POST and OPTIONS are allowed"},
      {"unknown web view", Grants::None, "x", {[](SchemeRequest& r) { r.webview_label = "gone"; }}, 500, {}, kText,
       "failed to acquire webview reference"},
      // Reading errors.
      {"no key", Grants::None, "x", {header("Vestral-Invoke-Key", {})}, 500, {}, kText, "missing invoke key header"},
      {"key not text", Grants::None, "x", {header("Vestral-Invoke-Key", "k\xff")}, 500, {}, kText,
       "invoke key header value must be a string"},
      {"no origin", Grants::None, "x", {header("Origin", {})}, 500, {}, kText, "missing Origin header"},
      {"origin not text", Grants::None, "x", {header("Origin", "https://h\xc3\xa9.example")}, 500, {}, kText,
       "Origin header value must be a string"},
      {"origin not an address", Grants::None, "x", {header("Origin", "not an address")}, 500, {}, kText,
       "Origin header is not a valid URL"},
      {"opaque origin", Grants::None, "x", {header("Origin", "null")}, 500, {}, kText,
       "Origin header is not a valid URL"},
      {"no callback", Grants::None, "x", {header("Vestral-Callback", {})}, 500, {}, kText,
       "missing callback id header"},
      {"callback not text", Grants::None, "x", {header("Vestral-Callback", "1\x01")}, 500, {}, kText,
       "callback id header value must be a string"},
      {"callback negative", Grants::None, "x", {header("Vestral-Callback", "-1")}, 500, {}, kText,
       "callback id header value must be a numeric string"},
      {"callback too big", Grants::None, "x", {header("Vestral-Callback", "4294967296")}, 500, {}, kText,
       "callback id header value must be a numeric string"},
      {"no error id", Grants::None, "x", {header("Vestral-Error", {})}, 500, {}, kText, "missing error id header"},
      {"error id not decimal", Grants::None, "x", {header("Vestral-Error", "0x10")}, 500, {}, kText,
       "error id header value must be a numeric string"},
      {"no content type", Grants::None, "x", {header("Content-Type", {})}, 500, {}, kText, "unknown content type"},
      {"form content type", Grants::None, "x", {header("Content-Type", "multipart/form-data; boundary=x")}, 500, {},
       kText, "unknown content type"},
      // The body is read only for a request that reaches a handler.
      {"bad json body, refused", Grants::None, "x", {body("{nope")}, 200, "error", kJson,
       json_error("Command x not allowed by ACL")},
      {"bad json body, handled", Grants::None, "greet", {from(kLocalPage, kLocalOrigin), body("{nope")}, 200,
       "error", kJson, json_error("request body is not valid JSON")},
      // Bodies nested deeper than the reader takes are a reading error, never a deep value.
      {"deep body, refused", Grants::None, "x", {body(std::string(200'000, '[') + std::string(200'000, ']'))}, 200,
       "error", kJson, json_error("Command x not allowed by ACL")},
      {"deep body, handled", Grants::Some, "plugin:demo%7Cecho",
       {body(std::string(200'000, '[') + std::string(200'000, ']'))}, 200, "error", kJson,
       json_error("request body is nested too deeply (more than 512 levels)")},
      {"body at the depth limit", Grants::Some, "plugin:demo%7Cecho",
       {body(std::string(512, '[') + std::string(512, ']'))}, 200, "ok", kJson,
       std::string(512, '[') + std::string(512, ']')},
      // "." and ".." leave the address without a path; the bridge names them in a header.
      {"dot command", Grants::None, "", {header("Vestral-Command", ".")}, 200, "error", kJson,
       json_error("Command . not allowed by ACL")},
      {"dot-dot command", Grants::None, "", {header("Vestral-Command", "..")}, 200, "error", kJson,
       json_error("Command .. not allowed by ACL")},
      {"command header only for an empty path", Grants::None, "x", {header("Vestral-Command", "..")}, 200, "error",
       kJson, json_error("Command x not allowed by ACL")},
      {"empty command", Grants::None, "", {}, 200, "error", kJson, json_error("Command  not allowed by ACL")},
      {"command header not text", Grants::None, "", {header("Vestral-Command", ".\n")}, 500, {}, kText,
       "command header value must be a string"},
      // The remote start page: everything refused, the fetch of channel data excepted.
      {"remote app version", Grants::None, "plugin%3Aapp%7Cversion", {}, 200, "error", kJson,
       json_error("Command plugin:app|version not allowed by ACL")},
      {"remote bare command", Grants::None, "greet", {}, 200, "error", kJson,
       json_error("Command greet not allowed by ACL")},
      {"remote missing group", Grants::None, "plugin:nosuch%7Cthing", {}, 200, "error", kJson,
       json_error("Command plugin:nosuch|thing not allowed by ACL")},
      {"remote channel fetch", Grants::None, "plugin:__channel__%7Cfetch", {header("Vestral-Channel-Id", "7")}, 200,
       "error", kJson, json_error("data not found")},
      {"remote channel fetch without id", Grants::None, "plugin:__channel__%7Cfetch", {}, 200, "error", kJson,
       json_error("missing channel id header")},
      {"channel fetch compared whole", Grants::None, "plugin:__channel__%7Cfetch%7Cmore", {}, 200, "error", kJson,
       json_error("Command plugin:__channel__|fetch|more not allowed by ACL")},
      {"json charset parameter", Grants::None, "x", {header("Content-Type", "Application/JSON; charset=utf-8")}, 200,
       "error", kJson, json_error("Command x not allowed by ACL")},
      {"binary body", Grants::None, "x", {header("Content-Type", "application/octet-stream"), body("\x01\x02")}, 200,
       "error", kJson, json_error("Command x not allowed by ACL")},
      // A local page: only commands without "plugin:" skip the gate.
      {"local bare unknown", Grants::None, "nothing", {from(kLocalPage, kLocalOrigin)}, 200, "error", kJson,
       json_error("Command nothing not found")},
      {"local bare known", Grants::None, "greet", {from(kLocalPage, kLocalOrigin)}, 200, "ok", kJson,
       body_json("hello")},
      {"local app version", Grants::None, "plugin:app%7Cversion", {from(kLocalPage, kLocalOrigin)}, 200, "error",
       kJson, json_error("Command plugin:app|version not allowed by ACL")},
      {"local page, remote frame", Grants::None, "nothing", {from(kLocalPage, kRemoteOrigin)}, 200, "error", kJson,
       json_error("Command nothing not allowed by ACL")},
      {"remote page, local frame", Grants::None, "nothing", {from(kRemotePage, kLocalOrigin)}, 200, "error", kJson,
       json_error("Command nothing not allowed by ACL")},
      {"page address unknown", Grants::None, "nothing",
       {[](SchemeRequest& r) {
          // Without a known page address, a local Origin alone gives no local treatment, so the
          // command is refused instead of being looked up as in "local bare unknown".
          r.page_address.reset();
          // The Origin is made local so that the missing page address is the only difference from
          // the local rows.
          set_header(r, "Origin", std::string(kLocalOrigin));
        }},
       200, "error", kJson, json_error("Command nothing not allowed by ACL")},
      {"scheme host form", Grants::None, "nothing", {from("http://vestral.localhost/", "http://vestral.localhost")},
       200, "error", kJson, json_error("Command nothing not found")},
      {"other localhost host", Grants::None, "nothing",
       {from("http://evil.localhost/", "http://evil.localhost")}, 200, "error", kJson,
       json_error("Command nothing not allowed by ACL")},
      // Granted commands reach their handlers.
      {"granted json", Grants::Some, "plugin:demo%7Cecho", {body("{\"a\":[1,2]}")}, 200, "ok", kJson,
       "{\"a\":[1,2]}"},
      {"granted bytes", Grants::Some, "plugin:demo%7Cbytes", {}, 200, "ok", "application/octet-stream",
       "\x01\x02\x03"},
      {"granted failure", Grants::Some, "plugin:demo%7Cfail", {}, 200, "error", kJson, json_error("boom")},
      {"granted unknown command", Grants::Some, "plugin:demo%7Cmissing", {}, 200, "error", kJson,
       json_error("Command missing not found")},
      {"granted without bar", Grants::Some, "plugin:demo", {}, 200, "error", kJson, json_error("Command  not found")},
      {"granted extra part", Grants::Some, "plugin:demo%7Cecho%7Cextra", {body("5")}, 200, "ok", kJson, "5"},
      {"granted missing group", Grants::Some, "plugin:ghost%7Cx", {}, 200, "error", kJson,
       json_error("plugin ghost not found")},
      // A grant for remote pages is matched against the top-level page's address, unless the
      // request comes from a frame of another origin.
      {"remote grant, its page", Grants::Some, "plugin:demo%7Cscoped", {body("1")}, 200, "ok", kJson, "1"},
      {"remote grant, foreign frame", Grants::Some, "plugin:demo%7Cscoped", {from(kRemotePage, "https://ads.example")},
       200, "error", kJson, json_error("Command plugin:demo|scoped not allowed by ACL")},
      {"remote grant, other page", Grants::Some, "plugin:demo%7Cscoped",
       {from("https://halvercove.com/elsewhere/", kRemoteOrigin)}, 200, "error", kJson,
       json_error("Command plugin:demo|scoped not allowed by ACL")},
      {"app table: granted", Grants::Some, "greet", {from(kLocalPage, kLocalOrigin)}, 200, "ok", kJson,
       body_json("hello")},
      {"app table: not granted", Grants::Some, "nothing", {from(kLocalPage, kLocalOrigin)}, 200, "error", kJson,
       json_error("Command nothing not allowed by ACL")},
      {"app table: remote", Grants::Some, "greet", {}, 200, "error", kJson,
       json_error("Command greet not allowed by ACL")},
  };
}

// Returns a copy, or an empty optional when the header is absent, so a comparison with a row's
// optional tells a missing header from an empty one.
std::optional<std::string> header_value(const SchemeResponse& response, std::string_view name) {
  if (const HttpHeader* found = find_header(response.headers, name)) return found->value;
  return std::nullopt;
}

// Builds each row's request, runs it through handle_bridge_request and checks status, headers and
// body. SCOPED_TRACE puts the row's name on any failure.
TEST(BridgeRequest, RepliesTable) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // A new world per row keeps one row's grants and queued data away from the next.
    BridgeWorld world(row.grants);
    SchemeRequest request = post(row.command);
    for (const auto& change : row.changes) change(request);

    // An empty optional means no reply at all, which only a wrong key produces; every row in this
    // table expects a reply.
    const std::optional<SchemeResponse> response = handle_bridge_request(world.context(), request);
    // ASSERT returns from the whole test, so the rows after a missing reply are not checked.
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, row.status);
    EXPECT_EQ(header_value(*response, "Vestral-Response"), row.status_header);
    // Rows use "" for no Content-Type, and value_or maps an absent header to that, as the OPTIONS
    // row needs.
    EXPECT_EQ(header_value(*response, "Content-Type").value_or(""), row.content_type);
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), row.body);
    // The CORS headers are checked on every reply, including the 405 and 500 ones.
    EXPECT_EQ(header_value(*response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header_value(*response, "Access-Control-Expose-Headers"), "Vestral-Response");
    EXPECT_EQ(header_value(*response, "Access-Control-Allow-Headers"),
              request.method == "OPTIONS" ? std::optional<std::string>("*") : std::nullopt);
  }
}

TEST(BridgeRequest, WrongKeyGetsNoReplyAndNeverShowsTheRunKey) {
  const std::string long_guess = std::string(kKey) + "x";   // the run's key with one byte more
  // Three wrong keys: a short word, the run's key with a byte added, and text holding quotes and a
  // newline.
  for (const std::string& sent : {std::string("wrong"), long_guess, std::string("\"quoted\nline\"")}) {
    SCOPED_TRACE(sent);
    BridgeWorld world(Grants::None);
    SchemeRequest request = post("plugin:app%7Cversion");
    set_header(request, "Vestral-Invoke-Key", sent);
    // A newline cannot stand in a header value, so the reading check answers 500 before the key is
    // compared; continue skips the stderr checks for this key.
    if (sent.find('\n') != std::string::npos) {
      // Not header text: the reading error comes first and names nothing.
      EXPECT_EQ(handle_bridge_request(world.context(), request)->status, 500);
      continue;
    }
    ::testing::internal::CaptureStderr();
    const std::optional<SchemeResponse> response = handle_bridge_request(world.context(), request);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // A wrong key gets no response at all, not even an error status.
    EXPECT_FALSE(response.has_value());
    // One drop writes exactly one line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_NE(printed.find("invoke key does not match"), std::string::npos) << printed;
    // The line shows the first five bytes of what was sent, enough to tell one wrong key from
    // another; for "wrong" that is the whole value.
    EXPECT_NE(printed.find(sent.substr(0, 5)), std::string::npos) << printed;
    // long_guess starts with the whole run key, so this check would fail if the line repeated the
    // sent value in full.
    EXPECT_EQ(printed.find(kKey), std::string::npos) << printed;
  }
}

// A page can send any number of wrong-key requests: the first five get the full line, later ones
// only a count at each power of ten. The count is shared by both roads.
TEST(BridgeRequest, WrongKeyLinesAreLimited) {
  BridgeWorld world(Grants::None);
  SchemeRequest request = post("plugin:app%7Cversion");
  // This key holds no newline, so each request passes the reading steps and is dropped at the key
  // comparison, where the count grows.
  set_header(request, "Vestral-Invoke-Key", "WRONGKEYwrongKEY0000");
  ::testing::internal::CaptureStderr();
  // The 999 scheme drops print five full lines, then count lines at 10 and 100.
  for (int i = 0; i < 999; ++i) EXPECT_FALSE(handle_bridge_request(world.context(), request).has_value());
  // The channel message carries the wrong key "nope"; it is the 1000th drop overall, and the
  // "1000" line only appears because both roads add to the same count.
  const nlohmann::json channel_message = {
      {"cmd", "x"}, {"callback", 1}, {"error", 2}, {"options", {{"headers", {{"Vestral-Invoke-Key", "nope"}}}}}};
  EXPECT_FALSE(handle_channel_message(world.context(), "main", "https://halvercove.com/", channel_message.dump()));
  const std::string printed = ::testing::internal::GetCapturedStderr();

  // Splits printed at each newline; text after the last newline would be dropped, but every line
  // written ends with one.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = printed.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(printed.substr(at, end - at));
  }
  // Eight lines: five full ones for drops 1 to 5, then one count line at each of 10, 100 and 1000.
  ASSERT_EQ(lines.size(), 8u) << printed;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(lines[i].starts_with("bridge request dropped: the invoke key does not match"));
  const char* const counts[] = {"10", "100", "1000"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[5 + i], std::string("bridge requests dropped for a wrong invoke key: ") + counts[i] +
                                " so far (only the first 5 are shown)");
  }
}

TEST(BridgeRequest, KeysCompareWhole) {
  EXPECT_TRUE(bridge_keys_match(kKey, kKey));
  // A truncated key must not match, so the comparison cannot stop at the shorter length.
  EXPECT_FALSE(bridge_keys_match(kKey, kKey.substr(0, 19)));
  // An extended key must not match either, even though it begins with the whole run key.
  EXPECT_FALSE(bridge_keys_match(kKey, std::string(kKey) + "0"));
  EXPECT_FALSE(bridge_keys_match(kKey, ""));
  // A different value is refused; together with the lines above, only the whole key matches.
  EXPECT_FALSE(bridge_keys_match(kKey, "0123456789abcdefghiJ"));
}

TEST(BridgeRequest, QueuedChannelDataIsFetchedOnce) {
  BridgeWorld world(Grants::None);
  // push returns the id that the fetch must name in the Vestral-Channel-Id header, as decimal
  // text.
  const std::uint32_t id = world.queue.push(nlohmann::json{{"big", "value"}});
  SchemeRequest request = post("plugin:__channel__%7Cfetch");
  set_header(request, "Vestral-Channel-Id", std::to_string(id));

  // Fetching needs no grant: the channel group's fetch is the one command the remote start page is
  // allowed.
  const std::optional<SchemeResponse> first = handle_bridge_request(world.context(), request);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(header_value(*first, "Vestral-Response"), "ok");
  EXPECT_EQ(std::string(first->body.begin(), first->body.end()), "{\"big\":\"value\"}");

  // The first fetch removed the entry, so the same request now gets the error "data not found" as
  // a JSON string.
  const std::optional<SchemeResponse> second = handle_bridge_request(world.context(), request);
  EXPECT_EQ(std::string(second->body.begin(), second->body.end()), "\"data not found\"");
}

}  // namespace
}  // namespace vestral
