// The percent-encode sets of the URL standard as 256-bit tables, and percent-encoding and
// -decoding of UTF-8 bytes. Bytes of 0x80 and up are in every set, so encoding byte by byte is
// the same as encoding each code point's UTF-8 form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vestral::url_internal {

class PercentEncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const {
    return ((bits_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }
  constexpr PercentEncodeSet with(std::string_view chars) const {
    PercentEncodeSet out = *this;
    for (char c : chars) out.add(static_cast<unsigned char>(c));
    return out;
  }
  // C0 controls and everything above '~'.
  static constexpr PercentEncodeSet c0_control() {
    PercentEncodeSet out;
    for (unsigned b = 0; b < 0x20; ++b) out.add(static_cast<unsigned char>(b));
    for (unsigned b = 0x7f; b < 0x100; ++b) out.add(static_cast<unsigned char>(b));
    return out;
  }

 private:
  constexpr void add(unsigned char byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr PercentEncodeSet kC0ControlSet = PercentEncodeSet::c0_control();
inline constexpr PercentEncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr PercentEncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr PercentEncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr PercentEncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr PercentEncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");

inline void append_percent_encoded(std::string& out, unsigned char byte,
                                   const PercentEncodeSet& set) {
  if (!set.contains(byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

inline void append_percent_encoded(std::string& out, std::string_view bytes,
                                   const PercentEncodeSet& set) {
  for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

// "%" and two hex digits become that byte; every other byte is kept.
std::string percent_decode(std::string_view text);

}  // namespace vestral::url_internal
