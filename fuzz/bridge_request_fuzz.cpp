// handle_bridge_request over a request made from the input. It must answer (or drop a request
// with a wrong key) without crashing, and every reply must carry the cross-origin headers the
// page needs to read it; the body is read at most once, and not for a refused command. Input
// lines: gate ("program" or other, then " lazy" or " unreadable" for a body the engine reads on
// demand), method, address, web-view label, page address ("=" then the address; any other line
// for none), then "Name: value" headers up to an empty line; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "fuzz/fuzz_input.hpp"
#include "shell/bridge_request.hpp"
#include "shell/text_codec.hpp"

namespace vestral::fuzz_targets {

int bridge_request(const std::uint8_t* data, std::size_t size) {
  using namespace vestral;
  fuzz_support::InputReader input(data, size);
  // "<gate>", "<gate> lazy" (the body comes through read_body, as the GTK backend gives it) or
  // "<gate> unreadable" (read_body cannot give it, as for a Blob body).
  const std::string_view first = input.line();
  const std::string_view gate = first.substr(0, first.find(' '));
  const bool lazy = first.ends_with(" lazy");
  const bool unreadable = first.ends_with(" unreadable");
  bench_support::BridgeWorld& world = fuzz_support::world_for(gate);

  SchemeRequest request;
  request.method = std::string(input.line());
  request.uri = std::string(input.line());
  request.webview_label = std::string(input.line());
  if (const std::string_view page = input.line(); page.starts_with('=')) request.page_address = std::string(page.substr(1));
  for (std::string_view header = input.line(); !header.empty(); header = input.line()) {
    const std::size_t colon = header.find(':');
    const std::string_view name = header.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : header.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.push_back({std::string(name), std::string(value)});
  }
  const std::string_view body = input.rest();
  int reads = 0;
  if (lazy || unreadable) {
    request.read_body = [body, unreadable, &reads]() -> std::optional<std::vector<std::uint8_t>> {
      ++reads;
      if (unreadable) return std::nullopt;
      return std::vector<std::uint8_t>(body.begin(), body.end());
    };
  } else {
    request.body.assign(body.begin(), body.end());
  }

  const std::optional<SchemeResponse> reply = handle_bridge_request(world.context(), request);
  if (reply) {
    if (reply->status < 100 || reply->status > 599) std::abort();
    if (find_header(reply->headers, "Access-Control-Allow-Origin") == nullptr) std::abort();
  }
  // The engine's body reader is asked at most once, and never for a refused command.
  if (reads > 1) std::abort();
  if (reads == 1 && reply) {
    const HttpHeader* outcome = find_header(reply->headers, "Vestral-Response");
    const std::string_view text(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
    if (outcome != nullptr && outcome->value == "error" && text.starts_with("\"Command ") &&
        text.ends_with(" not allowed by ACL\"")) {
      std::abort();
    }
  }
  return 0;
}

}  // namespace vestral::fuzz_targets

#ifndef VESTRAL_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vestral::fuzz_targets::bridge_request(data, size);
}
#endif
