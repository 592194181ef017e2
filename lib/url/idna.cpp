// Domain to ASCII through ICU's UTS #46 implementation, for domains that are not all ASCII
// (idna_common.cpp handles those).
#include "lib/url/idna_system.hpp"

#include <unicode/uidna.h>

#include <climits>

namespace vestral::url_internal {
namespace {

// ICU reports these, but with CheckHyphens and VerifyDnsLength off they are no errors.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                         UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4;

// ICU's UTS #46 objects are immutable and safe to share between threads. Opened once, kept
// for the life of the process; null if ICU's data cannot be had.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

}  // namespace

std::expected<std::string, AddressError> non_ascii_domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX) return std::unexpected(AddressError::IdnaError);
  const auto length = static_cast<std::int32_t>(domain.size());
  std::string out(domain.size() < INT32_MAX - 16 ? domain.size() + 16 : INT32_MAX, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t written =
        uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
      out.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || written <= 0) {
      return std::unexpected(AddressError::IdnaError);
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  return std::unexpected(AddressError::IdnaError);
}

}  // namespace vestral::url_internal
