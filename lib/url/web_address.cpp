// WebAddress: writing a URL record out as text with the positions of its parts, reading a base
// address back into a record, the origin, and the error names.
#include "lib/url/web_address.hpp"

#include <charconv>
#include <limits>

#include "lib/url/percent_encode.hpp"
#include "lib/url/url_record.hpp"

namespace vestral {

// Gives each enumerator's name spelled exactly as in the enum.
std::string_view address_error_name(AddressError error) {
  switch (error) {
    case AddressError::EmptyHost: return "EmptyHost";
    case AddressError::IdnaError: return "IdnaError";
    case AddressError::InvalidPort: return "InvalidPort";
    case AddressError::InvalidIpv4Address: return "InvalidIpv4Address";
    case AddressError::InvalidIpv6Address: return "InvalidIpv6Address";
    case AddressError::InvalidDomainCharacter: return "InvalidDomainCharacter";
    case AddressError::RelativeUrlWithoutBase: return "RelativeUrlWithoutBase";
    case AddressError::RelativeUrlWithCannotBeABaseBase: return "RelativeUrlWithCannotBeABaseBase";
    case AddressError::SetHostOnCannotBeABaseUrl: return "SetHostOnCannotBeABaseUrl";
    case AddressError::Overflow: return "Overflow";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to AddressError.
  return "Unknown";
}

std::optional<std::string_view> WebAddress::host() const {
  if (!has_host_) return std::nullopt;
  return part(host_);
}

std::optional<std::uint16_t> WebAddress::port() const {
  if (!has_port_) return std::nullopt;
  return port_;
}

std::optional<std::string_view> WebAddress::query() const {
  if (!has_query_) return std::nullopt;
  return part(query_);
}

std::optional<std::string_view> WebAddress::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return part(fragment_);
}

// Only special schemes other than file get a tuple origin; every other scheme, and a blob whose
// path does not parse as an http or https address, yields "null".
std::string WebAddress::origin() const {
  const std::string_view own_scheme = scheme();
  if (own_scheme == "blob") {
    // The origin of the address the path names, when that is an http(s) address.
    auto inner = parse_web_address({}, path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || own_scheme == "file") return "null";
  std::string out(own_scheme);
  out += "://";
  out += part(host_);
  if (has_port_) {
    // Eight bytes hold any 16-bit port, which has at most five digits ("65535").
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, port_);
    out += ':';
    out.append(digits, result.ptr);
  }
  return out;
}

namespace url_internal {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Writes the parts in href order into text_ and records each part's span as it goes; absent parts
// still get an empty span at the spot where they would start, so part() never reads outside text_.
std::expected<WebAddress, AddressError> AddressAccess::serialize(UrlRecord&& record) {
  WebAddress address;
  std::string& text = address.text_;
  // An upper bound on the final length: each part plus its separator, with 8 spare for the
  // scheme's ':' and a possible "/.", and another 8 for "//", ':', '@' and port digits; checking
  // it against 32 bits before writing keeps every here() cast exact.
  std::size_t size = record.scheme.size() + 1 + record.opaque.size() + 8;
  if (record.host) size += 2 + record.username.size() + record.password.size() + record.host->size() + 8;
  for (const std::string& segment : record.path) size += segment.size() + 1;
  if (record.query) size += record.query->size() + 1;
  if (record.fragment) size += record.fragment->size() + 1;
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(AddressError::Overflow);
  }
  text.reserve(size);
  auto here = [&text] { return static_cast<std::uint32_t>(text.size()); };
  // Appends a part and records where it lies.
  auto put = [&text, &here](WebAddress::Span& span, std::string_view value) {
    span.begin = here();
    text += value;
    span.end = here();
  };

  text += record.scheme;
  address.scheme_end_ = here();
  text += ':';
  // Empty spans just after the ':' give an address without a host valid username, password and
  // host positions.
  address.username_ = address.password_ = address.host_ = {here(), here()};
  if (record.host) {
    text += "//";
    if (!record.username.empty() || !record.password.empty()) {
      put(address.username_, record.username);
      address.password_ = {here(), here()};
      if (!record.password.empty()) {
        text += ':';
        put(address.password_, record.password);
      }
      text += '@';
    } else {
      address.username_ = address.password_ = {here(), here()};
    }
    put(address.host_, *record.host);
    address.has_host_ = true;
    if (record.port) {
      char digits[8];
      const auto result = std::to_chars(digits, digits + sizeof digits, *record.port);
      text += ':';
      text.append(digits, result.ptr);
      address.port_ = *record.port;
      address.has_port_ = true;
    }
  } else if (!record.opaque_path && record.path.size() > 1 && record.path[0].empty()) {
    // Without it "//x" at the path's start would read back as a host.
    text += "/.";
  }
  // path_ starts after any "/." prefix, so for segments {"", "x"} path() is "//x" while the text
  // reads "s:/.//x".
  address.path_.begin = here();
  if (record.opaque_path) {
    text += record.opaque;
  } else {
    for (const std::string& segment : record.path) {
      text += '/';
      text += segment;
    }
  }
  address.path_.end = here();
  address.query_ = address.fragment_ = {here(), here()};
  if (record.query) {
    text += '?';
    put(address.query_, *record.query);
    address.has_query_ = true;
  }
  // Set again after the query, so an absent fragment's empty span lies at the end of the text and
  // not before the query.
  address.fragment_ = {here(), here()};
  if (record.fragment) {
    text += '#';
    put(address.fragment_, *record.fragment);
    address.has_fragment_ = true;
  }
  // special_ follows the scheme alone, so "file" counts as special here although default_port
  // gives it no port.
  address.special_ = is_special_scheme(record.scheme);
  address.opaque_path_ = record.opaque_path;
  return address;
}

// Undoes serialize: copies each part out of the address's spans and, for a list path, splits
// path() back into segments.
UrlRecord AddressAccess::to_record(const WebAddress& address) {
  UrlRecord record;
  record.scheme = address.scheme();
  record.username = address.username();
  record.password = address.password();
  if (address.has_host_) record.host = std::string(address.part(address.host_));
  if (address.has_port_) record.port = address.port_;
  record.opaque_path = address.opaque_path_;
  const std::string_view path = address.path();
  if (address.opaque_path_) {
    record.opaque = path;
  } else if (!path.empty()) {
    // A list path serializes as "/" before every segment; segments hold no '/'.
    std::size_t start = 1;
    // E.g. "/a/b" gives "a" then "b"; "/" gives one empty segment and an empty path gives none, so
    // those two stay distinct.
    for (;;) {
      const std::size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) {
        record.path.emplace_back(path.substr(start));
        break;
      }
      record.path.emplace_back(path.substr(start, slash - start));
      start = slash + 1;
    }
  }
  if (address.has_query_) record.query = std::string(address.part(address.query_));
  if (address.has_fragment_) record.fragment = std::string(address.part(address.fragment_));
  return record;
}

}  // namespace url_internal

// Public entry point that forwards to url_internal's percent_decode.
std::string percent_decode(std::string_view text) { return url_internal::percent_decode(text); }

}  // namespace vestral
