// IPv4 and IPv6 host parsing and serialization as the URL standard defines them.
#include "lib/url/ip_address.hpp"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace vestral::url_internal {
namespace {

// Accepts only ASCII decimal digits; the IPv4 number parser does not use it, since it must also
// take hex digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a hex digit, so callers can check for a negative value and
// compare against the radix in one step.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strictly split on '.'.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  // An empty input or a trailing dot yields an empty part, so the result always has at least one
  // element and callers may call back() on it.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values are capped just above 2^32: anything that large fails anyway,
// and the cap keeps long digit runs from overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // A prefix sets the radix: "0x12" is hex 18, "012" is octal 10, and a lone "0" stays decimal; a
  // bare "0x" leaves nothing and parses as 0.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // Once capped, value stays at most 2^33, so the next value * 16 + 15 cannot overflow 64 bits.
    if (value > kCap) value = kCap;
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // One trailing dot is ignored, so "1.2.3." ends in "3"; an input of "" has a single empty part
  // and is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-digit label counts even when the number parser would reject it, e.g. "09" (invalid
  // octal), so parse_ipv4 reports it as a bad address.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, AddressError> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  // Matches ends_in_a_number by dropping one trailing empty part; other empty parts fail in
  // parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(AddressError::InvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::unexpected(AddressError::InvalidIpv4Address);
    numbers.push_back(*number);
  }
  // Every number except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(AddressError::InvalidIpv4Address);
  }
  // The last number fills the bytes the earlier ones left: 256^(5 - count).
  const unsigned spare_bytes = static_cast<unsigned>(5 - numbers.size());
  if (numbers.back() >= (std::uint64_t{1} << (8 * spare_bytes))) {
    return std::unexpected(AddressError::InvalidIpv4Address);
  }
  std::uint64_t ipv4 = numbers.back();
  // Earlier numbers take the high bytes in order: "1.2.3" gives 3 + (1 << 24) + (2 << 16) =
  // 0x01020003.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char digits[4];
    // Each byte is at most 255, so three digits always fit the four-char buffer.
    const auto result = std::to_chars(digits, digits + 4, (address >> shift) & 0xff);
    out.append(digits, result.ptr);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::expected<Ipv6Address, AddressError> parse_ipv6(std::string_view input) {
  constexpr auto kFailure = std::unexpected(AddressError::InvalidIpv6Address);
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reads past the end return -1, standing for EOF, so the steps below never index out of range.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  // 3. If c is ':' then the input must start with "::".
  if (at(0) == ':') {
    if (at(1) != ':') return kFailure;
    pointer += 2;
    ++piece_index;
    // compress holds the piece index where the "::" run sits; step 5 later shifts the pieces after
    // it to the end.
    compress = piece_index;
  }
  // 4. While c is not the EOF code point:
  while (at(pointer) != -1) {
    if (piece_index == 8) return kFailure;
    // 4.2. A second ':' starts the compressed run; only one is allowed.
    if (at(pointer) == ':') {
      if (compress) return kFailure;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 4.3-4. Up to four hex digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(pointer) != -1 && hex_digit(input[pointer]) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit(input[pointer]));
      ++pointer;
      ++length;
    }
    // 4.5. If c is '.', the rest is an embedded IPv4 address filling two pieces.
    if (at(pointer) == '.') {
      if (length == 0) return kFailure;
      // Rewinds over the hex digits just read so they are parsed again as the first decimal IPv4
      // number.
      pointer -= length;
      // The IPv4 part fills two pieces, so it may start no later than piece 6.
      if (piece_index > 6) return kFailure;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return kFailure;
          }
        }
        if (at(pointer) == -1 || !is_digit(input[pointer])) return kFailure;
        while (at(pointer) != -1 && is_digit(input[pointer])) {
          const unsigned number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return kFailure;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return kFailure;
          ++pointer;
        }
        // Two IPv4 numbers fill one 16-bit piece, high byte first.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return kFailure;
      break;
    }
    // 4.6. A ':' must be followed by more.
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return kFailure;
    } else if (at(pointer) != -1) {
      return kFailure;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 5. Move the pieces after the compressed run to the end.
  if (compress) {
    // For "::1": compress = 1 and piece_index = 2, so one swap moves piece 1 to piece 7, giving
    // 0:0:0:0:0:0:0:1.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return kFailure;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of zero pieces, if longer than one.
  std::optional<std::size_t> compress;
  // Starting at 1 means a lone zero piece is never compressed; ties keep the first run because
  // only a longer run replaces it.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Mid-address, the previous piece already wrote its ':', so one more makes "::"; for
      // 1:0:0:0:0:0:0:1 this gives "1::1".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char digits[4];
    // Lowercase hex without leading zeros; a 16-bit piece needs at most four digits.
    const auto result = std::to_chars(digits, digits + 4, address[i], 16);
    out.append(digits, result.ptr);
    if (i != 7) out.push_back(':');
  }
  return out;
}

}  // namespace vestral::url_internal
