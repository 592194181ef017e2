// A single left-to-right pass over the version grammar; every failure names the part being read
// and, where there is one, the offending character.
#include "lib/semver/semantic_version.hpp"

#include <cstdio>
#include <limits>

namespace vestral {
namespace {

// Names the component being read; it selects the wording of every error message.
enum class Part { Major, Minor, Patch, Pre, Build };

std::string_view part_name(Part part) {
  switch (part) {
    case Part::Major: return "major version number";
    case Part::Minor: return "minor version number";
    case Part::Patch: return "patch version number";
    case Part::Pre: return "pre-release version";
    case Part::Build: return "build metadata";
  }
  // Reached only for a value outside the five enumerators, which gives an empty name.
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// The character at the front of `rest`, quoted the way a character literal is written.
std::string quote_char(std::string_view rest) {
  // rest must be non-empty; every caller checks at_end() first.
  const char c = rest[0];
  char buffer[16];
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\0': return "'\\0'";
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string{'\'', c, '\''};
  if (byte < 0x80) {
    std::snprintf(buffer, sizeof buffer, "'\\u{%x}'", byte);
    return buffer;
  }
  // A complete multi-byte character is quoted raw. Any other byte at or above 0x80 is shown as
  // '\x..', so 0xff gives '\xff'.
  if (const std::size_t length = utf8_sequence_length(rest); length != 0) {
    return "'" + std::string(rest.substr(0, length)) + "'";
  }
  std::snprintf(buffer, sizeof buffer, "'\\x%02x'", byte);
  return buffer;
}

// Reads text_ once, from pos_ 0 to the end. Each helper advances pos_ past what it accepts, so the
// calls must follow the grammar's order.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<SemanticVersion, VersionError> parse() {
    // Empty input gets its own message instead of an end-of-input error for the major number.
    if (text_.empty()) return fail("empty string, expected a semantic version");
    SemanticVersion version;
    auto major = number(Part::Major);
    if (!major) return std::unexpected(std::move(major.error()));
    if (auto dot = expect_dot(Part::Major); !dot) return std::unexpected(std::move(dot.error()));
    auto minor = number(Part::Minor);
    if (!minor) return std::unexpected(std::move(minor.error()));
    if (auto dot = expect_dot(Part::Minor); !dot) return std::unexpected(std::move(dot.error()));
    auto patch = number(Part::Patch);
    if (!patch) return std::unexpected(std::move(patch.error()));
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;

    // last records the final part read, to word the message about trailing text. "1.2.3x" reports
    // 'x' after patch version number; "1.2.3-a!" reports '!' in pre-release version.
    Part last = Part::Patch;
    if (!at_end() && peek() == '-') {
      ++pos_;
      auto pre = identifiers(Part::Pre);
      if (!pre) return std::unexpected(std::move(pre.error()));
      version.pre = std::move(*pre);
      last = Part::Pre;
    }
    // Build metadata may follow the patch number or the pre-release. A second '+' is left unread
    // and reported by the check below.
    if (!at_end() && peek() == '+') {
      ++pos_;
      auto build = identifiers(Part::Build);
      if (!build) return std::unexpected(std::move(build.error()));
      version.build = std::move(*build);
      last = Part::Build;
    }
    if (!at_end()) {
      const char* relation = last == Part::Patch ? " after " : " in ";
      return fail("unexpected character " + quote_char(rest()) + relation + std::string(part_name(last)));
    }
    return version;
  }

 private:
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }
  std::string_view rest() const { return text_.substr(pos_); }

  static std::unexpected<VersionError> fail(std::string description) {
    return std::unexpected(VersionError{std::move(description)});
  }

  std::expected<std::uint64_t, VersionError> number(Part part) {
    const std::string name(part_name(part));
    if (at_end()) return fail("unexpected end of input while parsing " + name);
    if (!is_digit(peek())) return fail("unexpected character " + quote_char(rest()) + " while parsing " + name);
    // A lone "0" is accepted, but "01" is not.
    if (peek() == '0' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      return fail("invalid leading zero in " + name);
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // value * 10 + digit fits exactly when value <= (kMax - digit) / 10. With value
      // 1844674407370955161, digit 5 passes and gives kMax, while digit 6 fails.
      if (value > (kMax - digit) / 10) return fail(name + " does not fit in 64 bits");
      value = value * 10 + digit;
      ++pos_;
    }
    return value;
  }

  // The "." that follows `part`.
  std::expected<void, VersionError> expect_dot(Part part) {
    if (at_end()) return fail("unexpected end of input while parsing " + std::string(part_name(part)));
    if (peek() != '.') {
      return fail("unexpected character " + quote_char(rest()) + " after " + std::string(part_name(part)));
    }
    ++pos_;
    return {};
  }

  // Dot-separated identifiers after "-" or "+"; stops at the first character that continues none.
  std::expected<std::string, VersionError> identifiers(Part part) {
    const std::string name(part_name(part));
    const std::size_t start = pos_;
    for (;;) {
      const std::size_t begin = pos_;
      while (!at_end() && is_identifier_char(peek())) ++pos_;
      const std::string_view identifier = text_.substr(begin, pos_ - begin);
      if (identifier.empty()) {
        // No identifier characters were read. "1.2.3-", "1.2.3-a..b" and "1.2.3-+b" count as empty
        // identifiers; any other character is reported as unexpected.
        if (at_end() || peek() == '.' || peek() == '+') return fail("empty identifier in " + name);
        return fail("unexpected character " + quote_char(rest()) + " in " + name);
      }
      // Only pre-release identifiers made entirely of digits may not start with 0: "-01" fails,
      // while "-0a" and "+01" pass.
      if (part == Part::Pre && identifier.size() > 1 && identifier[0] == '0' &&
          identifier.find_first_not_of("0123456789") == std::string_view::npos) {
        return fail("invalid leading zero in numeric identifier of " + name);
      }
      if (at_end() || peek() != '.') break;
      ++pos_;
    }
    // The result spans all identifiers with their separating dots, starting after the '-' or '+'
    // that parse() skipped.
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Only '"' and '\' are escaped, so a"b becomes Error("a\"b").
std::string VersionError::debug_text() const {
  std::string out = "Error(\"";
  out.reserve(out.size() + description.size() + 2);
  for (const char c : description) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\")";
  return out;
}

// A fresh Parser is made per call, so pos_ always starts at 0. The version copies the strings it
// keeps out of text.
std::expected<SemanticVersion, VersionError> parse_semantic_version(std::string_view text) {
  return Parser(text).parse();
}

}  // namespace vestral
