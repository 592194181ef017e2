// The message-channel road: a command request posted as JSON text, answered by a script run in
// the page. The channel says nothing about which frame posted, so such a request never counts
// as local.
#include <limits>

#include "lib/url/web_address.hpp"
#include "shell/bridge_request.hpp"
#include "shell/page_scripts.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

struct ChannelInvoke {
  InvokeRequest request;
  bool bridge_scheme_blocked = false;
};

std::expected<std::uint32_t, std::string> id_field(const nlohmann::json& message, const char* field,
                                                   std::string_view what) {
  if (!message.contains(field)) return std::unexpected("missing " + std::string(what));
  const nlohmann::json& value = message[field];
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(std::string(what) + " must be a 32-bit unsigned number");
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::expected<ChannelInvoke, std::string> read_channel_message(std::string_view text) {
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return std::unexpected(std::string("message is not valid JSON"));
  if (!message.is_object()) return std::unexpected(std::string("message is not a JSON object"));
  if (!message.contains("cmd")) return std::unexpected(std::string("missing cmd field"));
  if (!message["cmd"].is_string()) return std::unexpected(std::string("cmd field must be a string"));
  std::expected<std::uint32_t, std::string> callback = id_field(message, "callback", "callback id");
  if (!callback) return std::unexpected(std::move(callback.error()));
  std::expected<std::uint32_t, std::string> error = id_field(message, "error", "error id");
  if (!error) return std::unexpected(std::move(error.error()));

  std::vector<HttpHeader> headers;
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

  const HttpHeader* key = find_header(headers, kInvokeKeyHeader);
  if (key == nullptr) return std::unexpected(std::string("missing invoke key header"));
  const HttpHeader* content_type = find_header(headers, "Content-Type");
  const std::string type = content_type == nullptr ? "application/json" : media_type_essence(content_type->value);
  const nlohmann::json payload = message.contains("payload") ? message["payload"] : nlohmann::json(nullptr);
  InvokeBody body;
  if (type == "application/json") {
    body = payload;
  } else if (type == "application/octet-stream") {
    if (!payload.is_array()) return std::unexpected(std::string("binary payload must be an array of bytes"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(payload.size());
    for (const nlohmann::json& item : payload) {
      if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
        return std::unexpected(std::string("binary payload must be an array of bytes"));
      }
      bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    body = std::move(bytes);
  } else {
    return std::unexpected(std::string("unknown content type"));
  }
  std::string key_text = key->value;
  return ChannelInvoke{
      InvokeRequest{message["cmd"].get<std::string>(), std::move(body), {}, std::move(headers),
                    std::move(key_text), *callback, *error},
      blocked};
}

std::string console_error(std::string_view text) {
  return "console.error(" + script_json(std::string(text)) + ");";
}

std::string run_callback(std::uint32_t id, std::string_view value_expression) {
  return "window.__VESTRAL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + std::string(value_expression) +
         ");";
}

std::string value_expression(const InvokeBody& body) {
  if (const auto* json = std::get_if<nlohmann::json>(&body)) return script_json(*json);
  const auto& bytes = std::get<std::vector<std::uint8_t>>(body);
  return "new Uint8Array(" + script_json(nlohmann::json(bytes)) + ").buffer";
}

// Raw bytes and JSON objects or arrays are fetched by the page instead of written into a script.
bool goes_to_queue(const InvokeBody& body) {
  if (const auto* json = std::get_if<nlohmann::json>(&body)) return json->is_object() || json->is_array();
  return true;
}

}  // namespace

std::optional<std::string> handle_channel_message(const BridgeContext& context, std::string_view webview_label,
                                                  std::string_view page_address, std::string_view message) {
  const auto webview = context.webviews.find(webview_label);
  if (webview == context.webviews.end()) return console_error("failed to acquire webview reference");
  std::expected<ChannelInvoke, std::string> read = read_channel_message(message);
  if (!read) return console_error(read.error());

  std::optional<WebAddress> page;
  if (std::expected<WebAddress, AddressError> parsed = parse_web_address(AddressParseOptions{}, page_address)) {
    page = std::move(*parsed);
  }
  const RequestOrigin origin{OriginKind::Remote, std::move(page)};
  const InvokeRequest& request = read->request;
  std::optional<CommandResult> result = run_invoke(context, webview->first, webview->second, request, origin);
  if (!result) return std::nullopt;
  if (!*result) return run_callback(request.error, script_json(result->error()));
  if (request.command != kChannelFetchCommand && !read->bridge_scheme_blocked && goes_to_queue(**result)) {
    const std::uint32_t id = context.channel_queue.push(std::move(**result));
    return "window.__VESTRAL_INTERNALS__.fetchChannelData(" + std::to_string(id) + ", " +
           std::to_string(request.callback) + ", " + std::to_string(request.error) + ");";
  }
  return run_callback(request.callback, value_expression(**result));
}

}  // namespace vestral
