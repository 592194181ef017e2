// Domain to ASCII, the part every system shares: an all-ASCII domain is only lowercased; the
// rest goes to the system's IDNA (idna_system.hpp).
#include "lib/url/idna.hpp"

#include "lib/url/idna_system.hpp"

namespace vestral::url_internal {

std::expected<std::string, AddressError> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return non_ascii_domain_to_ascii(domain);
  std::string out(domain);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (out.empty()) return std::unexpected(AddressError::IdnaError);
  return out;
}

}  // namespace vestral::url_internal
