// The URL record the parser fills in, and the bridge between it and WebAddress: a record is
// serialized into a WebAddress's text and positions, and a base WebAddress is read back into one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/url/web_address.hpp"

namespace vestral::url_internal {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;               // the path when opaque_path
  std::vector<std::string> path;    // the segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// 80 for "http", ...; absent for "file" and non-special schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

struct AddressAccess {
  // Overflow when the text would not fit 32-bit positions.
  static std::expected<WebAddress, AddressError> serialize(UrlRecord&& record);
  static UrlRecord to_record(const WebAddress& address);
};

}  // namespace vestral::url_internal
