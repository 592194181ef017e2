// The bridge scheme's side of a command request: reading the POST, judging its origin from what
// the engine reports, and the reply records.
#include "shell/bridge_request.hpp"

#include "lib/url/web_address.hpp"
#include "runtime/fatal.hpp"
#include "shell/asset_scheme.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell_error.hpp"
#include "shell/text_codec.hpp"

namespace vestral {

namespace {

// Parses with default options; the reason for a failure is dropped.
std::optional<WebAddress> parse_address(std::string_view text) {
  std::expected<WebAddress, AddressError> parsed = parse_web_address(AddressParseOptions{}, text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Any origin may read the reply, and the status header is exposed so the page's script can tell
// whether the command succeeded.
void add_cross_origin_headers(SchemeResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseStatusHeader)});
}

// Used for protocol failures such as a wrong method, an unknown web view or a malformed request,
// which carry their meaning in the HTTP status.
SchemeResponse text_reply(int status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  add_cross_origin_headers(response);
  return response;
}

// The HTTP status is always 200; success or failure travels in the status header as "ok" or
// "error". Errors and JSON values are written with body_json, while binary results are copied byte
// for byte.
SchemeResponse command_reply(const CommandResult& result) {
  SchemeResponse response;
  response.status = 200;
  std::string text;
  if (!result) {
    response.headers.push_back({"Content-Type", "application/json"});
    response.headers.push_back({std::string(kResponseStatusHeader), "error"});
    text = body_json(result.error());
    response.body.assign(text.begin(), text.end());
  } else if (const auto* json = std::get_if<nlohmann::json>(&*result)) {
    response.headers.push_back({"Content-Type", "application/json"});
    response.headers.push_back({std::string(kResponseStatusHeader), "ok"});
    text = body_json(*json);
    response.body.assign(text.begin(), text.end());
  } else {
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    response.headers.push_back({std::string(kResponseStatusHeader), "ok"});
    response.body = std::get<std::vector<std::uint8_t>>(*result);
  }
  add_cross_origin_headers(response);
  return response;
}

// A header that must be present and be text.
std::expected<std::string_view, std::string> text_header(const SchemeRequest& request, std::string_view name,
                                                         std::string_view what) {
  // Absent and non-text headers get different messages; the returned view points into the
  // request's header storage and is valid only while the request lives.
  const HttpHeader* header = find_header(request.headers, name);
  if (header == nullptr) return std::unexpected("missing " + std::string(what) + " header");
  if (!is_header_text(header->value)) return std::unexpected(std::string(what) + " header value must be a string");
  return std::string_view(header->value);
}

std::expected<std::uint32_t, std::string> id_header(const SchemeRequest& request, std::string_view name,
                                                    std::string_view what) {
  std::expected<std::string_view, std::string> text = text_header(request, name, what);
  if (!text) return std::unexpected(std::move(text.error()));
  // parse_decimal_u32 decides which text counts as a number; its failure becomes the "numeric
  // string" message.
  const std::optional<std::uint32_t> id = parse_decimal_u32(*text);
  if (!id) return std::unexpected(std::string(what) + " header value must be a numeric string");
  return *id;
}

struct SchemeInvoke {
  InvokeRequest request;
  WebAddress origin_header;
};

std::expected<SchemeInvoke, std::string> read_scheme_request(const SchemeRequest& request) {
  // The checks run in a fixed order and the first failure is the one reported: key, Origin, Origin
  // parse, callback id, error id, then content type.
  std::expected<std::string_view, std::string> key = text_header(request, kInvokeKeyHeader, "invoke key");
  if (!key) return std::unexpected(std::move(key.error()));
  std::expected<std::string_view, std::string> origin_text = text_header(request, "Origin", "Origin");
  if (!origin_text) return std::unexpected(std::move(origin_text.error()));
  std::optional<WebAddress> origin = parse_address(*origin_text);
  if (!origin) return std::unexpected(std::string("Origin header is not a valid URL"));
  std::expected<std::uint32_t, std::string> callback = id_header(request, kCallbackHeader, "callback id");
  if (!callback) return std::unexpected(std::move(callback.error()));
  std::expected<std::uint32_t, std::string> error = id_header(request, kErrorHeader, "error id");
  if (!error) return std::unexpected(std::move(error.error()));

  const HttpHeader* content_type = find_header(request.headers, "Content-Type");
  // A missing Content-Type gives an empty type, which fails the same way as an unknown one; only
  // media_type_essence's result is compared.
  const std::string type = content_type == nullptr ? std::string() : media_type_essence(content_type->value);
  const bool binary = type == "application/octet-stream";
  if (!binary && type != "application/json") return std::unexpected(std::string("unknown content type"));

  // The body is read only once the request has passed the key and the gate.
  auto load_payload = [&request, binary]() -> std::expected<InvokeBody, std::string> {
    // The lambda holds request by reference, so it must run while the SchemeRequest still exists;
    // run_invoke calls it inside handle_bridge_request. When read_body is set it replaces the body
    // field.
    std::vector<std::uint8_t> read;
    const std::vector<std::uint8_t>* body = &request.body;
    if (request.read_body) {
      std::optional<std::vector<std::uint8_t>> given = request.read_body();
      // A body the engine could not hand over gets the same text as an unknown content type.
      if (!given) return std::unexpected(std::string("unknown content type"));
      read = std::move(*given);
      body = &read;
    }
    if (binary) return InvokeBody(*body);
    // An empty JSON body stands for null; parse runs with exceptions off, so invalid text comes
    // back as a discarded value instead of throwing.
    if (body->empty()) return InvokeBody(nlohmann::json(nullptr));
    nlohmann::json parsed = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    if (parsed.is_discarded()) return std::unexpected(std::string("request body is not valid JSON"));
    return InvokeBody(std::move(parsed));
  };

  std::string_view path = request_path(request.uri);
  if (path.starts_with('/')) path.remove_prefix(1);
  return SchemeInvoke{InvokeRequest{utf8_lossy(percent_decode(path)), InvokeBody{}, std::move(load_payload),
                                    request.headers, std::string(*key), *callback, *error},
                      std::move(*origin)};
}

// Local only when both the top-level page and the frame that sent the request are the shell's
// own; otherwise the foreign one of the two is the address the gate matches.
RequestOrigin judge_origin(const std::optional<std::string>& page_address, WebAddress origin_header,
                           const WebAddress& app, std::span<const std::string> schemes) {
  // A missing or unparseable page address counts as not local.
  std::optional<WebAddress> page = page_address ? parse_address(*page_address) : std::nullopt;
  const bool page_local = page && is_local_address(*page, app, schemes);
  const bool header_local = is_local_address(origin_header, app, schemes);
  if (page_local && header_local) return RequestOrigin{OriginKind::Local, std::nullopt};
  // A local frame inside a foreign page is judged by the page's address, which is absent when the
  // engine reported none.
  if (header_local) return RequestOrigin{OriginKind::Remote, std::move(page)};
  // The Origin header names no path; when the sender is the top-level page's own origin, the
  // page's full address is what grants are written against.
  if (page && page->origin() != "null" && page->origin() == origin_header.origin()) {
    return RequestOrigin{OriginKind::Remote, std::move(page)};
  }
  return RequestOrigin{OriginKind::Remote, std::move(origin_header)};
}

void report_key_mismatch(std::string_view received) {
  // Never more than 16 bytes of what came: the line cannot hold a whole 20-character key.
  constexpr std::size_t kShown = 16;
  // For a received key of 40 bytes the line shows the first 16 quoted, then "...", then "40
  // bytes".
  std::string line = "bridge request dropped: the invoke key does not match (received ";
  line += debug_quoted(utf8_lossy(received.substr(0, kShown)));
  if (received.size() > kShown) line += "...";
  line += ", " + std::to_string(received.size()) + " bytes)\n";
  write_error_line(line);
}

}  // namespace

bool is_local_address(const WebAddress& address, const WebAddress& app,
                      std::span<const std::string> registered_schemes) {
  // Same scheme and host as the application address; this covers every address written relative
  // to it (same scheme, host and port) too.
  if (address.scheme() == app.scheme() && address.host() == app.host()) return true;
  // Ports are not compared. A "<scheme>.localhost" host is local only when the part before the
  // suffix equals a registered scheme exactly, so "ipc.localhost" can be but "a.ipc.localhost"
  // cannot; with an empty list only the scheme-and-host test applies.
  if (const std::optional<std::string_view> host = address.host()) {
    constexpr std::string_view kSuffix = ".localhost";
    if (host->ends_with(kSuffix)) {
      const std::string_view name = host->substr(0, host->size() - kSuffix.size());
      for (const std::string& scheme : registered_schemes) {
        if (scheme == name) return true;
      }
    }
  }
  return false;
}

bool bridge_keys_match(std::string_view expected, std::string_view received) {
  // A length difference alone makes the keys differ; the loop still runs over every byte of
  // expected, comparing positions past the end of received against 0, so the work depends only on
  // expected's length, not on where the keys first differ.
  unsigned difference = expected.size() == received.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  return difference == 0;
}

std::optional<CommandResult> run_invoke(const BridgeContext& context, std::string_view webview_label,
                                        const WebviewEntry& webview, const InvokeRequest& request,
                                        const RequestOrigin& origin) {
  // A wrong key gets no reply at all: the nullopt makes handle_bridge_request answer nothing.
  if (!bridge_keys_match(context.bridge_key, request.key)) {
    report_key_mismatch(request.key);
    return std::nullopt;
  }
  const std::string_view command = request.command;
  bool allowed = false;
  bool has_app_table = false;
  {
    // The gate's answer and whether it has an application table are read under one lock, so both
    // come from the same gate state.
    std::lock_guard<std::mutex> guard(context.gate_lock);
    allowed = context.gate.answer(command, webview.window_label, webview_label, origin).allowed;
    has_app_table = context.gate.has_app_table();
  }

  constexpr std::string_view kPluginPrefix = "plugin:";
  const bool is_plugin = command.starts_with(kPluginPrefix);
  std::string_view group_name;
  std::string_view group_command;
  // "plugin:fs|read_file" gives group "fs" and command "read_file"; "plugin:fs" leaves the command
  // empty, and anything after a second '|' is ignored.
  if (is_plugin) {
    const std::string_view rest = command.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    group_name = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      const std::string_view after = rest.substr(bar + 1);
      group_command = after.substr(0, after.find('|'));
    }
  }

  // A local, non-plugin command skips the gate when no application table exists; the channel fetch
  // command passes whatever the gate answered.
  const bool straight_to_app = !is_plugin && origin.kind == OriginKind::Local && !has_app_table;
  if (!straight_to_app && !allowed && command != kChannelFetchCommand) {
    return CommandResult(std::unexpect, "Command " + std::string(command) + " not allowed by ACL");
  }

  // The data fetch reads nothing but its channel-id header.
  InvokeBody loaded;
  const InvokeBody* payload = &request.payload;
  // Without a loader the payload already in the request is used; a loader failure becomes the
  // command's error result.
  if (request.load_payload && command != kChannelFetchCommand) {
    std::expected<InvokeBody, std::string> body = request.load_payload();
    if (!body) return CommandResult(std::unexpect, std::move(body.error()));
    loaded = std::move(*body);
    payload = &loaded;
  }

  if (is_plugin) {
    // A missing group and a command the group does not serve are distinct errors; the handler
    // receives the group's handle and the command name without the prefix.
    const std::shared_ptr<CommandGroup> group = context.command_groups.find(group_name);
    if (group == nullptr) return CommandResult(std::unexpect, "plugin " + std::string(group_name) + " not found");
    if (!group->serves(group_command)) {
      return CommandResult(std::unexpect, "Command " + std::string(group_command) + " not found");
    }
    const CommandCall call{group_command, *payload, webview.window_label, webview_label, request.headers,
                           context.channel_queue};
    return group->handler(group->handle, call);
  }
  const CommandCall call{command, *payload, webview.window_label, webview_label, request.headers,
                         context.channel_queue};
  // An absent app handler, or one that returns nothing, means the command is not found.
  if (std::optional<CommandResult> handled = context.app_handler ? context.app_handler(call) : std::nullopt) {
    return std::move(*handled);
  }
  return CommandResult(std::unexpect, "Command " + std::string(command) + " not found");
}

std::optional<SchemeResponse> handle_bridge_request(const BridgeContext& context, const SchemeRequest& request) {
  // A CORS preflight is answered with every header allowed, before the web view is looked up or
  // anything is read.
  if (request.method == "OPTIONS") {
    SchemeResponse response;
    response.status = 200;
    response.headers.push_back({"Access-Control-Allow-Headers", "*"});
    add_cross_origin_headers(response);
    return response;
  }
  if (request.method != "POST") return text_reply(405, "only POST and OPTIONS are allowed");
  const auto webview = context.webviews.find(std::string_view(request.webview_label));
  // An unknown web-view label is answered with 500 rather than dropped.
  if (webview == context.webviews.end()) return text_reply(500, "failed to acquire webview reference");
  std::expected<SchemeInvoke, std::string> read = read_scheme_request(request);
  if (!read) return text_reply(500, read.error());
  const RequestOrigin origin =
      judge_origin(request.page_address, std::move(read->origin_header), context.app_address,
                   context.registered_schemes);
  std::optional<CommandResult> result = run_invoke(context, webview->first, webview->second, read->request, origin);
  // No result, as after a key mismatch, means no reply is sent.
  if (!result) return std::nullopt;
  return command_reply(*result);
}

BridgeContext bridge_context(ShellCore& core, std::span<const std::string> registered_schemes) {
  // A shell without a ChannelQueue in its state ends in halt_with_message; the fields are listed
  // in BridgeContext's declaration order.
  std::shared_ptr<ChannelQueue> queue = core.state.get<ChannelQueue>();
  if (queue == nullptr) halt_with_message("the channel queue is missing: the shell was not built");
  return BridgeContext{core.bridge_key, core.gate,        core.gate_lock,     core.webviews, core.command_groups,
                       core.app_handler, *queue,          registered_schemes, core.app_address};
}

std::vector<std::string> registered_scheme_names(const ShellCore& core, const BackendFacts& facts) {
  // Where the web view does not serve the schemes at http://<scheme>.localhost, such a host is
  // whatever listens on loopback, not the shell, so it must not count as local.
  if (!facts.schemes_on_localhost) return {};
  // The bridge and asset schemes come first, then each custom scheme's name.
  std::vector<std::string> names{std::string(backend::kBridgeScheme), std::string(backend::kAssetScheme)};
  for (const auto& [name, scheme] : core.custom_schemes) names.push_back(name);
  return names;
}

}  // namespace vestral
