// The host parser and the checks that tell a domain from an IPv4 address.
#include "lib/url/host.hpp"

#include "lib/url/idna.hpp"
#include "lib/url/ip_address.hpp"
#include "lib/url/percent_encode.hpp"

namespace vestral::url_internal {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

std::expected<std::string, AddressError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(AddressError::InvalidDomainCharacter);
    }
  }
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, kC0ControlSet);
  return out;
}

}  // namespace

std::expected<std::string, AddressError> parse_host(std::string_view input, bool is_special) {
  // 1. "[" starts an IPv6 address, which must be closed.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return std::unexpected(AddressError::InvalidIpv6Address);
    }
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    std::string out = "[";
    out += serialize_ipv6(*address);
    out += ']';
    return out;
  }
  // 2. Non-special schemes keep the host as written, percent-encoded.
  if (!is_special) return parse_opaque_host(input);
  // 3. Special schemes reject an empty host before they get here; keep it an error.
  if (input.empty()) return std::unexpected(AddressError::EmptyHost);
  // 4-6. Percent-decode, then domain to ASCII (ill-formed UTF-8 fails there as U+FFFD).
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(ascii.error());
  // 7. The result may still hold code points no domain may have.
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(AddressError::InvalidDomainCharacter);
    }
  }
  // 8. A host ending in a number is an IPv4 address or nothing.
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::unexpected(address.error());
    return serialize_ipv4(*address);
  }
  return std::move(*ascii);
}

}  // namespace vestral::url_internal
