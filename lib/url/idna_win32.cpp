// Domain to ASCII on Windows: IdnToAscii, the system's IDNA (UTS #46 mappings from Windows 8
// on), in place of ICU, which has no mingw-w64 build in Debian, for domains that are not all
// ASCII (idna_common.cpp handles those).
//
// IdnToAscii checks DNS's lengths (63 for a label, 255 for the domain), which the URL Standard
// does not. A domain it refuses is converted label by label; a label refused only for its length
// (mapped by NormalizeString's IDNA form, it still takes more than 63 characters of Punycode) is
// encoded here from that mapped form, and a long "xn--" label is decoded here and checked.
// Label by label also keeps the time linear in their number.
#include "lib/url/idna_system.hpp"

#include <windows.h>

#include <optional>
#include <string>

#include "lib/url/punycode.hpp"
#include "lib/wide/utf16.hpp"

namespace vestral::url_internal {
namespace {

constexpr int kDnsLabelLength = 63;
constexpr auto kNormalizationIdna = static_cast<NORM_FORM>(0xd);  // NormalizationIdna, which mingw's headers lack
constexpr int kDnsDomainLength = 255;

// IdnToAscii's result as ASCII text; absent when it refuses the input.
std::optional<std::string> system_to_ascii(std::wstring_view wide) {
  wchar_t ascii_text[kDnsDomainLength + 1];
  const int length = ::IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), static_cast<int>(wide.size()), ascii_text,
                                  static_cast<int>(std::size(ascii_text)));
  if (length <= 0) return std::nullopt;
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    if (ascii_text[i] >= 0x80) return std::nullopt;
    out.push_back(static_cast<char>(ascii_text[i]));
  }
  return out;
}

std::optional<std::wstring> idna_mapped(std::wstring_view text) {
  const int length = ::NormalizeString(kNormalizationIdna, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring mapped(static_cast<std::size_t>(length), L'\0');
  const int written =
      ::NormalizeString(kNormalizationIdna, text.data(), static_cast<int>(text.size()), mapped.data(), length);
  if (written <= 0) return std::nullopt;
  mapped.resize(static_cast<std::size_t>(written));
  return mapped;
}

// A "xn--" label must stand for text that is not all ASCII and that the IDNA mapping leaves as
// it is.
bool is_valid_ace_label(std::wstring_view label) {
  std::string punycode;
  for (wchar_t c : label.substr(4)) punycode.push_back(static_cast<char>(c));
  const std::optional<std::string> decoded = punycode_decode(punycode);
  if (!decoded) return false;
  bool ascii = true;
  for (char c : *decoded) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  const std::wstring wide = wide::from_utf8(*decoded);
  const std::optional<std::wstring> mapped = idna_mapped(wide);
  return !ascii && mapped && *mapped == wide;
}

// A label that IdnToAscii refused: its mapped form through NormalizeString, and the Punycode
// of that when it is longer than DNS allows, which is the only refusal the URL Standard does not
// make.
std::optional<std::string> long_label_to_ascii(std::wstring_view label) {
  const std::optional<std::wstring> mapped = idna_mapped(label);
  if (!mapped) return std::nullopt;
  std::string out;
  std::wstring_view rest = *mapped;
  for (bool first = true;; first = false) {
    const std::size_t dot = rest.find(L'.');
    const std::wstring_view piece = rest.substr(0, dot);
    if (!first) out += '.';
    bool ascii = true;
    for (wchar_t c : piece) ascii = ascii && c < 0x80;
    if (ascii) {
      if (piece.starts_with(L"xn--") && !is_valid_ace_label(piece)) return std::nullopt;
      for (wchar_t c : piece) out.push_back(static_cast<char>(c));
    } else {
      const std::optional<std::string> encoded = punycode_encode(wide::to_utf8(piece));
      if (!encoded || encoded->size() + 4 <= kDnsLabelLength) return std::nullopt;
      out += "xn--";
      out += *encoded;
    }
    if (dot == std::wstring_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

std::expected<std::string, AddressError> non_ascii_domain_to_ascii(std::string_view domain) {
  if (domain.size() > INT32_MAX / 2) return std::unexpected(AddressError::IdnaError);
  const std::wstring wide = wide::from_utf8(domain);
  if (wide.empty()) return std::unexpected(AddressError::IdnaError);
  if (wide.size() <= kDnsDomainLength) {
    if (std::optional<std::string> whole = system_to_ascii(wide)) return std::move(*whole);
  }
  std::string out;
  out.reserve(domain.size() + domain.size() / 4);
  std::wstring_view rest = wide;
  bool any_long = false;
  for (bool first = true;; first = false) {
    const std::size_t dot = rest.find(L'.');
    const std::wstring_view label = rest.substr(0, dot);
    if (!first) out += '.';
    if (!label.empty()) {
      std::optional<std::string> ascii = system_to_ascii(label);
      if (!ascii) {
        ascii = long_label_to_ascii(label);
        any_long = true;
      }
      if (!ascii) return std::unexpected(AddressError::IdnaError);
      out += *ascii;
    }
    if (dot == std::wstring_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Every label passed alone, yet the whole domain was refused while it was short enough: a
  // rule across labels (the Bidi rule) refused it, not a length.
  if (!any_long && wide.size() <= kDnsDomainLength && out.size() <= kDnsDomainLength) {
    return std::unexpected(AddressError::IdnaError);
  }
  if (out.empty()) return std::unexpected(AddressError::IdnaError);
  return out;
}

}  // namespace vestral::url_internal
