// The basic URL parser: one loop over one switch on the parser state, each branch headed by the
// step it follows. It reads bytes: every character the states look at is ASCII, and bytes of
// 0x80 and up are only copied or percent-encoded, which gives the same result as working on
// code points. There is no state override, so only what a full parse needs is here.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "lib/url/host.hpp"
#include "lib/url/percent_encode.hpp"
#include "lib/url/url_record.hpp"
#include "lib/url/web_address.hpp"

namespace vestral {
namespace {

using url_internal::AddressAccess;
using url_internal::UrlRecord;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// A file path that is just a drive letter keeps it: "file:///C:/.." stays "file:///C:/".
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0])) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// The parser works on scalar values; a byte string that is not well-formed UTF-8 is read the
// way a UTF-8 decoder reads it, each maximal ill-formed subpart becoming U+FFFD.
std::string to_well_formed_utf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t seen = 0;
    while (seen < needed && i + 1 + seen < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1 + seen]);
      if (next < lower || next > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++seen;
    }
    if (seen == needed) {
      out.append(bytes.substr(i, needed + 1));
    } else {
      out += kReplacement;  // the byte that broke the sequence is read again on its own
    }
    i += seen + 1;
  }
  return out;
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string prepare_input(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string fixed;
  if (!ascii) {
    fixed = to_well_formed_utf8(text);
    text = fixed;
  }
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

std::expected<WebAddress, AddressError> parse_web_address(const AddressParseOptions& options,
                                                          std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(AddressError::Overflow);
  }
  const std::string prepared = prepare_input(text);
  const std::string_view input = prepared;
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  std::optional<UrlRecord> base_record;
  if (options.base != nullptr) base_record = AddressAccess::to_record(*options.base);
  const UrlRecord* const base = base_record ? &*base_record : nullptr;

  UrlRecord url;
  bool special = false;  // url's scheme is special; kept in step with url.scheme
  auto set_scheme = [&url, &special](std::string scheme) {
    url.scheme = std::move(scheme);
    special = url_internal::is_special_scheme(url.scheme);
  };
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  auto next_is = [&input, n](std::ptrdiff_t pointer, char c) {
    return pointer + 1 < n && input[static_cast<std::size_t>(pointer + 1)] == c;
  };
  auto rest = [&input, n](std::ptrdiff_t pointer) {
    return input.substr(static_cast<std::size_t>(pointer < n ? pointer : n));
  };
  auto fail = [](AddressError error) { return std::unexpected(error); };

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                              : kEof;
    switch (state) {
      case State::SchemeStart:
        // If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
        // Otherwise, set state to no scheme state and decrease pointer by 1.
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --pointer;
        }
        break;

      case State::Scheme:
        // If c is an ASCII alphanumeric, "+", "-", or ".", append c, lowercased, to buffer.
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          // Set url's scheme to buffer; the scheme picks the next state.
          set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (next_is(pointer, '/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // Set url's path to the empty string and set state to opaque path state.
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Otherwise, set buffer to the empty string, state to no scheme state, and start over.
          buffer.clear();
          state = State::NoScheme;
          pointer = -1;
        }
        break;

      case State::NoScheme:
        // If base is null, or base has an opaque path and c is not "#", return failure.
        if (base == nullptr) return fail(AddressError::RelativeUrlWithoutBase);
        if (base->opaque_path && c != '#') return fail(AddressError::RelativeUrlWithCannotBeABaseBase);
        if (base->opaque_path) {
          // Only a fragment: base's scheme, path and query with the new fragment.
          set_scheme(base->scheme);
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment.emplace();
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --pointer;
        } else {
          state = State::File;
          --pointer;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // If c is "/" and remaining starts with "/", set state to special authority ignore
        // slashes state and increase pointer by 1; otherwise relative state, pointer - 1.
        if (c == '/' && next_is(pointer, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::Relative;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        // If c is "/", set state to authority state; otherwise path state, pointer - 1.
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Relative:
        // Set url's scheme to base's scheme.
        set_scheme(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Otherwise take base's credentials, host, port, path and query.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // Set url's query to null, shorten url's path, path state, pointer - 1.
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --pointer;
          }
        }
        break;

      case State::RelativeSlash:
        // If url is special and c is "/" or "\", special authority ignore slashes state.
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // Otherwise take base's credentials, host and port; path state, pointer - 1.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --pointer;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // If c is "/" and remaining starts with "/", skip it; either way on to ignore slashes.
        if (c == '/' && next_is(pointer, '/')) {
          ++pointer;
        } else {
          --pointer;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        // If c is neither "/" nor "\", set state to authority state and decrease pointer by 1.
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The buffer so far was credentials; an earlier "@" in them becomes "%40".
          std::string& field = password_token_seen ? url.password : url.username;
          if (at_sign_seen) field += "%40";
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            url_internal::append_percent_encoded(password_token_seen ? url.password : url.username,
                                                 static_cast<unsigned char>(b),
                                                 url_internal::kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // If atSignSeen is true and buffer is the empty string, host-missing: failure.
          if (at_sign_seen && buffer.empty()) return fail(AddressError::EmptyHost);
          // Decrease pointer by buffer's length + 1 and parse it again as the host.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // If c is ":" and insideBrackets is false, the host ends and a port follows.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(AddressError::EmptyHost);
          auto host = url_internal::parse_host(buffer, special);
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // The host ends and the path starts; a special URL needs a host.
          --pointer;
          if (special && buffer.empty()) return fail(AddressError::EmptyHost);
          auto host = url_internal::parse_host(buffer, special);
          if (!host) return fail(host.error());
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        // If c is an ASCII digit, append c to buffer.
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // The port is the buffer's value, null when it is the scheme's default.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return fail(AddressError::InvalidPort);
            }
            if (port == url_internal::default_port(url.scheme)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return fail(AddressError::InvalidPort);
        }
        break;

      case State::File:
        // Set url's scheme to "file" and url's host to the empty string.
        set_scheme("file");
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          // Take base's host, path and query.
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            // A drive letter replaces the whole path; anything else replaces its last segment.
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest(pointer))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::Path;
            --pointer;
          }
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        // If c is "/" or "\", set state to file host state.
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          // Otherwise take base's host, and its drive letter unless the input brings one.
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(rest(pointer)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C|/" names a drive, not a host: the buffer goes on as the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host.emplace();
            state = State::PathStart;
          } else {
            // Host parsing buffer with url is special; "localhost" is the empty host.
            auto host = url_internal::parse_host(buffer, true);
            if (!host) return fail(host.error());
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special) {
          // Path state; a "/" or "\" is the path's first separator.
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        // A segment ends at EOF, "/", "\" (special), "?" or "#".
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            // ".." drops the last segment; at the end it leaves the path ending in "/".
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            // The first segment of a file path that is a drive letter is written "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          // UTF-8 percent-encode c using the path percent-encode set and append it to buffer.
          url_internal::append_percent_encoded(buffer, static_cast<unsigned char>(c),
                                               url_internal::kPathSet);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before "?" or "#" is encoded, so the path does not end in a space.
          if (next_is(pointer, '?') || next_is(pointer, '#')) {
            url.opaque += "%20";
          } else {
            url.opaque += ' ';
          }
        } else if (c != kEof) {
          // UTF-8 percent-encode c using the C0 control percent-encode set.
          url_internal::append_percent_encoded(url.opaque, static_cast<unsigned char>(c),
                                               url_internal::kC0ControlSet);
        }
        break;

      case State::Query:
        // Until "#" or EOF, percent-encode with the (special-)query percent-encode set.
        if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          url_internal::append_percent_encoded(
              *url.query, static_cast<unsigned char>(c),
              special ? url_internal::kSpecialQuerySet : url_internal::kQuerySet);
        }
        break;

      case State::Fragment:
        // If c is not the EOF code point, percent-encode it with the fragment percent-encode set.
        if (c != kEof) {
          url_internal::append_percent_encoded(*url.fragment, static_cast<unsigned char>(c),
                                               url_internal::kFragmentSet);
        }
        break;
    }
    if (pointer >= n) break;
  }
  return AddressAccess::serialize(std::move(url));
}

}  // namespace vestral
