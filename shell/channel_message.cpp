// The message-channel road: a command request posted as JSON text, answered by a script run in
// the page or by the post's own reply. The channel says nothing about which frame posted, so such
// a request never counts as local.
#include "shell/channel_message.hpp"

#include <limits>

#include "lib/url/web_address.hpp"
#include "shell/bounded_json.hpp"
#include "shell/page_scripts.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

// A parsed channel request plus the page's own report that the bridge scheme is blocked, which
// decides whether results may go through the channel queue.
struct ChannelInvoke {
  InvokeRequest request;
  bool bridge_scheme_blocked = false;
};

// Only non-negative integers up to 4294967295 pass; negative numbers, fractions, strings and
// 4294967296 are all refused with a message naming the field.
std::expected<std::uint32_t, std::string> id_field(const nlohmann::json& message, const char* field,
                                                   std::string_view what) {
  if (!message.contains(field)) return std::unexpected("missing " + std::string(what));
  const nlohmann::json& value = message[field];
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(std::string(what) + " must be a 32-bit unsigned number");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Depth overruns get their own message with the limit; every other read failure is reported as
// invalid JSON.
std::string reading_error(JsonReadError error, std::string_view what) {
  if (error == JsonReadError::TooDeep) {
    return std::string(what) + " is nested too deeply (more than " + std::to_string(kMaxJsonDepth) + " levels)";
  }
  return std::string(what) + " is not valid JSON";
}

// The payload, read from the message only once the key and the gate have let the request pass.
std::expected<InvokeBody, std::string> read_payload(std::string_view text, bool binary) {
  // Only the payload member is built here; the rest of the message was already checked by
  // read_channel_message.
  std::expected<nlohmann::json, JsonReadError> payload =
      read_bounded_json(text, JsonReadOptions{JsonPart::OnlyMember, "payload"});
  if (!payload) return std::unexpected(reading_error(payload.error(), "message"));
  if (!binary) return InvokeBody(std::move(*payload));
  // A binary payload must be a JSON array whose items are integers from 0 to 255; [1, 256] is
  // refused as a whole rather than truncated.
  if (!payload->is_array()) return std::unexpected(std::string("binary payload must be an array of bytes"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload->size());
  for (const nlohmann::json& item : *payload) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return std::unexpected(std::string("binary payload must be an array of bytes"));
    }
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return InvokeBody(std::move(bytes));
}

// Everything but the payload: the whole text is checked (valid, within the depth limit), but the
// payload is not built until the request has passed.
std::expected<ChannelInvoke, std::string> read_channel_message(std::string_view text) {
  // The message is read without building its payload member, so a large payload costs nothing for
  // a request the key or the gate turns away.
  std::expected<nlohmann::json, JsonReadError> read =
      read_bounded_json(text, JsonReadOptions{JsonPart::WithoutMember, "payload"});
  if (!read) return std::unexpected(reading_error(read.error(), "message"));
  const nlohmann::json& message = *read;
  if (!message.is_object()) return std::unexpected(std::string("message is not a JSON object"));
  if (!message.contains("cmd")) return std::unexpected(std::string("missing cmd field"));
  if (!message["cmd"].is_string()) return std::unexpected(std::string("cmd field must be a string"));
  std::expected<std::uint32_t, std::string> callback = id_field(message, "callback", "callback id");
  if (!callback) return std::unexpected(std::move(callback.error()));
  std::expected<std::uint32_t, std::string> error = id_field(message, "error", "error id");
  if (!error) return std::unexpected(std::move(error.error()));

  std::vector<HttpHeader> headers;
  // A null `options` or `headers` counts as absent; any other non-object is an error.
  if (message.contains("options") && !message["options"].is_null()) {
    const nlohmann::json& options = message["options"];
    if (!options.is_object()) return std::unexpected(std::string("options must be an object"));
    if (options.contains("headers") && !options["headers"].is_null()) {
      const nlohmann::json& given = options["headers"];
      if (!given.is_object()) return std::unexpected(std::string("headers must be an object"));
      for (const auto& [name, value] : given.items()) {
        if (!value.is_string()) return std::unexpected(std::string("header values must be strings"));
        headers.push_back({name, value.get<std::string>()});
      }
    }
  }
  bool blocked = false;
  if (message.contains("bridgeSchemeBlocked")) {
    if (!message["bridgeSchemeBlocked"].is_boolean()) {
      return std::unexpected(std::string("bridgeSchemeBlocked must be a boolean"));
    }
    blocked = message["bridgeSchemeBlocked"].get<bool>();
  }

  // The key header only has to be present here; its value is compared in run_invoke.
  const HttpHeader* key = find_header(headers, kInvokeKeyHeader);
  if (key == nullptr) return std::unexpected(std::string("missing invoke key header"));
  const HttpHeader* content_type = find_header(headers, "Content-Type");
  // A missing Content-Type means JSON; otherwise the media-type essence must be JSON or
  // octet-stream, which chooses how read_payload builds the body.
  const std::string type = content_type == nullptr ? "application/json" : media_type_essence(content_type->value);
  const bool binary = type == "application/octet-stream";
  if (!binary && type != "application/json") return std::unexpected(std::string("unknown content type"));
  std::string key_text = key->value;
  // The payload stays empty and load_payload reads it from the message text with the chosen
  // format.
  return ChannelInvoke{
      InvokeRequest{message["cmd"].get<std::string>(), InvokeBody{},
                    [text, binary] { return read_payload(text, binary); }, std::move(headers),
                    std::move(key_text), *callback, *error},
      blocked};
}

std::string console_error(std::string_view text) {
  return "console.error(" + script_json(std::string(text)) + ");";
}

// Builds the call that hands a value expression to the page's callback with the given id.
std::string run_callback(std::uint32_t id, std::string_view value_expression) {
  return "window.__VESTRAL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + std::string(value_expression) +
         ");";
}

// JSON goes in as script JSON; bytes become an expression building an ArrayBuffer from the byte
// list.
std::string value_expression(const InvokeBody& body) {
  if (const auto* json = std::get_if<nlohmann::json>(&body)) return script_json(*json);
  const auto& bytes = std::get<std::vector<std::uint8_t>>(body);
  return "new Uint8Array(" + script_json(nlohmann::json(bytes)) + ").buffer";
}

// Raw bytes and JSON objects or arrays are fetched by the page instead of written into a script.
bool goes_to_queue(const InvokeBody& body) {
  // JSON scalars such as strings, numbers, booleans and null go straight into the callback script;
  // everything else, bytes included, is queued.
  if (const auto* json = std::get_if<nlohmann::json>(&body)) return json->is_object() || json->is_array();
  return true;
}

ChannelReply console_reply(std::string text) {
  ChannelReply reply;
  reply.kind = ChannelReply::Kind::ConsoleError;
  reply.text = std::move(text);
  return reply;
}

ChannelReply callback_reply(std::uint32_t id, InvokeBody value) {
  ChannelReply reply;
  reply.kind = ChannelReply::Kind::RunCallback;
  reply.callback = id;
  reply.value = std::move(value);
  return reply;
}

}  // namespace

std::optional<ChannelReply> answer_channel_message(const BridgeContext& context, std::string_view webview_label,
                                                   std::string_view page_address, std::string_view message) {
  // An unknown webview label is answered with a console error before the message is read.
  const auto webview = context.webviews.find(webview_label);
  if (webview == context.webviews.end()) return console_reply("failed to acquire webview reference");
  std::expected<ChannelInvoke, std::string> read = read_channel_message(message);
  if (!read) return console_reply(std::move(read.error()));

  std::optional<WebAddress> page;
  // A page address that fails to parse leaves the origin without a page, and the origin is always
  // remote.
  if (std::expected<WebAddress, AddressError> parsed = parse_web_address(AddressParseOptions{}, page_address)) {
    page = std::move(*parsed);
  }
  const RequestOrigin origin{OriginKind::Remote, std::move(page)};
  const InvokeRequest& request = read->request;
  std::optional<CommandResult> result = run_invoke(context, webview->first, webview->second, request, origin);
  // No result means the key did not match, so the page gets no reply at all.
  if (!result) return std::nullopt;
  // Failures go to the request's error callback id, carrying the error as JSON.
  if (!*result) return callback_reply(request.error, nlohmann::json(std::move(result->error())));
  // The fetch command's own result is never queued again, which would answer a fetch with yet
  // another fetch; a blocked bridge scheme also forces the inline callback.
  if (request.command != kChannelFetchCommand && !read->bridge_scheme_blocked && goes_to_queue(**result)) {
    ChannelReply reply;
    reply.kind = ChannelReply::Kind::FetchChannelData;
    // The result is queued and the page is told its channel id along with both callback ids, so it
    // can fetch the data and route success or failure itself.
    reply.channel_id = context.channel_queue.push(std::move(**result));
    reply.callback = request.callback;
    reply.error = request.error;
    return reply;
  }
  return callback_reply(request.callback, std::move(**result));
}

// Turns a reply into the script run in the page; FetchChannelData becomes a fetchChannelData call
// with the channel id, callback id and error id in that order.
std::string channel_reply_script(const ChannelReply& reply) {
  switch (reply.kind) {
    case ChannelReply::Kind::ConsoleError: return console_error(reply.text);
    case ChannelReply::Kind::RunCallback: return run_callback(reply.callback, value_expression(reply.value));
    case ChannelReply::Kind::FetchChannelData:
      return "window.__VESTRAL_INTERNALS__.fetchChannelData(" + std::to_string(reply.channel_id) + ", " +
             std::to_string(reply.callback) + ", " + std::to_string(reply.error) + ");";
  }
  // Reached only for a kind outside the enumerators, giving an empty script.
  return {};
}

// The same reply as a JSON object for the post's own answer: "console" for errors, "callback" with
// "json" or "bytes", or "fetch" with both callback ids. Errors from the command arrive as a
// callback to the error id.
std::string channel_reply_json(const ChannelReply& reply) {
  nlohmann::json answer = nlohmann::json::object();
  switch (reply.kind) {
    case ChannelReply::Kind::ConsoleError:
      answer["console"] = reply.text;
      break;
    case ChannelReply::Kind::RunCallback:
      answer["callback"] = reply.callback;
      if (const auto* json = std::get_if<nlohmann::json>(&reply.value)) {
        answer["json"] = *json;
      } else {
        answer["bytes"] = std::get<std::vector<std::uint8_t>>(reply.value);
      }
      break;
    case ChannelReply::Kind::FetchChannelData:
      answer["fetch"] = reply.channel_id;
      answer["callback"] = reply.callback;
      answer["error"] = reply.error;
      break;
  }
  return body_json(answer);
}

// This road always answers with a script; the JSON form is built by channel_reply_json instead.
std::optional<std::string> handle_channel_message(const BridgeContext& context, std::string_view webview_label,
                                                  std::string_view page_address, std::string_view message) {
  std::optional<ChannelReply> reply = answer_channel_message(context, webview_label, page_address, message);
  if (!reply) return std::nullopt;
  return channel_reply_script(*reply);
}

}  // namespace vestral
