// Domain to ASCII on Windows: IdnToAscii, the system's IDNA (UTS #46 mappings from Windows 8
// on), in place of ICU, which has no mingw-w64 build in Debian, for domains that are not all
// ASCII (idna_common.cpp handles those).
#include "lib/url/idna_system.hpp"

#include <windows.h>

#include <iterator>
#include <string>

namespace vestral::url_internal {
namespace {

std::wstring to_wide(std::string_view text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::expected<std::string, AddressError> non_ascii_domain_to_ascii(std::string_view domain) {
  if (domain.size() > 0x10000) return std::unexpected(AddressError::IdnaError);
  const std::wstring wide = to_wide(domain);
  if (wide.empty()) return std::unexpected(AddressError::IdnaError);
  wchar_t ascii_text[1024];
  const int length = ::IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), static_cast<int>(wide.size()), ascii_text,
                                  static_cast<int>(std::size(ascii_text)));
  if (length <= 0) return std::unexpected(AddressError::IdnaError);
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    if (ascii_text[i] >= 0x80) return std::unexpected(AddressError::IdnaError);
    out.push_back(static_cast<char>(ascii_text[i]));
  }
  return out;
}

}  // namespace vestral::url_internal
