// A parsed absolute web address: its normalised text (the href) and the positions of its parts,
// as the WHATWG URL parser gives them. Positions are 32-bit, so an address is under 4 GiB.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vestral {

enum class AddressError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// "EmptyHost", "IdnaError", ...
std::string_view address_error_name(AddressError error);

// "%XX" sequences decoded to bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

namespace url_internal {
struct AddressAccess;
}

class WebAddress {
 public:
  const std::string& text() const { return text_; }
  std::string_view scheme() const { return part(0, scheme_end_); }
  std::string_view username() const { return part(username_); }
  std::string_view password() const { return part(password_); }
  // The serialized host: a domain, "1.2.3.4", "[::1]", an opaque host, or "" (file:///).
  std::optional<std::string_view> host() const;
  // Absent when the address has no port or names its scheme's default port.
  std::optional<std::uint16_t> port() const;
  // The serialized path; for an opaque path ("mailto:x") the path text itself.
  std::string_view path() const { return part(path_); }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool is_special() const { return special_; }
  // "https://host[:port]" for the schemes with a tuple origin, "null" for opaque origins.
  std::string origin() const;

 private:
  friend struct url_internal::AddressAccess;

  // [begin, end) into text_.
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };

  WebAddress() = default;
  std::string_view part(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(text_).substr(begin, end - begin);
  }
  std::string_view part(Span span) const { return part(span.begin, span.end); }

  std::string text_;
  std::uint32_t scheme_end_ = 0;  // the ':' after the scheme
  Span username_;
  Span password_;
  Span host_;
  Span path_;
  Span query_;
  Span fragment_;
  std::uint16_t port_ = 0;
  bool has_host_ = false;
  bool has_port_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
};

struct AddressParseOptions {
  const WebAddress* base = nullptr;
};

[[nodiscard]] std::expected<WebAddress, AddressError> parse_web_address(const AddressParseOptions& options,
                                                                        std::string_view text);

}  // namespace vestral
