// parse_web_address on arbitrary text, alone and against a base: it must return an address or an
// error, and an address it returns must parse again to itself, with every part inside its text.
// Input: "<text>" or "<base>\n<text>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "fuzz/fuzz_targets.hpp"
#include "lib/url/web_address.hpp"

namespace {

using vestral::AddressParseOptions;
using vestral::WebAddress;

// The string_views carry no terminator, so each is printed with an explicit length through %.*s
// before the abort that marks the failure.
[[noreturn]] void fail(const char* what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%s\n  %.*s\n  %.*s\n", what, static_cast<int>(first.size()), first.data(),
               static_cast<int>(second.size()), second.data());
  std::abort();
}

// An empty part counts as inside wherever it points, since an empty view's pointer may be null or
// anywhere; an empty password, for example, never fails.
bool inside(std::string_view whole, std::string_view part) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check(const WebAddress& address) {
  const std::string_view text = address.text();
  for (std::string_view part : {address.scheme(), address.username(), address.password(), address.path()}) {
    if (!inside(text, part)) fail("a part lies outside the address text", text, part);
  }
  // These three parts are optional, so only the ones present are checked.
  for (const auto& part : {address.host(), address.query(), address.fragment()}) {
    if (part && !inside(text, *part)) fail("a part lies outside the address text", text, *part);
  }
  (void)address.port();
  (void)address.origin();
  // The port and origin calls above only have to return without crashing. The text must then parse
  // again, with no base, to the very same text.
  const auto again = vestral::parse_web_address(AddressParseOptions{}, text);
  if (!again) fail("an address's own text does not parse", text, vestral::address_error_name(again.error()));
  if (again->text() != text) fail("an address's own text parses to another address", text, again->text());
}

}  // namespace

namespace vestral::fuzz_targets {

int web_address(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto alone = vestral::parse_web_address(AddressParseOptions{}, input)) check(*alone);

  // With a newline, the text before the first one is the base and the rest is resolved against it;
  // a base that does not parse ends the input.
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto base = vestral::parse_web_address(AddressParseOptions{}, input.substr(0, newline));
  if (!base) return 0;
  if (auto relative = vestral::parse_web_address(AddressParseOptions{&*base}, input.substr(newline + 1))) {
    check(*relative);
  }
  return 0;
}

}  // namespace vestral::fuzz_targets

#ifndef VESTRAL_FUZZ_REPLAY
// Left out when VESTRAL_FUZZ_REPLAY is defined, so the replay tests can link every target without
// clashing entry points.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vestral::fuzz_targets::web_address(data, size);
}
#endif
