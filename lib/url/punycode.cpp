// Punycode encoding. The textbook encoder walks the whole label once per distinct code point,
// which is quadratic for a long label of many distinct ones. Here the code points are visited
// in sorted order instead, and the count of already handled code points before a position
// comes from a Fenwick tree over the positions: the same deltas, in O(n log n).
#include "lib/url/punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vestral::url_internal {
namespace {

constexpr std::uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint64_t kInitialBias = 72;

std::optional<std::vector<char32_t>> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xc2 && lead < 0xe0) {
      length = 2, cp = lead & 0x1f;
    } else if (lead >= 0xe0 && lead < 0xf0) {
      length = 3, cp = lead & 0x0f;
    } else if (lead >= 0xf0 && lead < 0xf5) {
      length = 4, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (utf8.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3f);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    out.push_back(cp);
    i += length;
  }
  return out;
}

char digit(std::uint64_t value) {
  return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

void append_delta(std::string& out, std::uint64_t q, std::uint64_t bias) {
  for (std::uint64_t k = kBase;; k += kBase) {
    const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
    if (q < t) break;
    out.push_back(digit(t + (q - t) % (kBase - t)));
    q = (q - t) / (kBase - t);
  }
  out.push_back(digit(q));
}

// Marks on positions, and how many marks lie before a position.
class PositionCounts {
 public:
  explicit PositionCounts(std::size_t size) : tree_(size + 1, 0) {}
  void mark(std::size_t position) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  std::uint64_t before(std::size_t position) const {  // marks at positions < position
    std::uint64_t sum = 0;
    for (std::size_t i = position; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  std::vector<std::uint32_t> tree_;
};

}  // namespace

std::optional<std::string> punycode_encode(std::string_view label) {
  const std::optional<std::vector<char32_t>> input = code_points(label);
  if (!input) return std::nullopt;
  std::string out;
  PositionCounts handled(input->size());
  std::vector<std::size_t> extended;  // positions of the non-basic code points
  for (std::size_t i = 0; i < input->size(); ++i) {
    if ((*input)[i] < 0x80) {
      out.push_back(static_cast<char>((*input)[i]));
      handled.mark(i);
    } else {
      extended.push_back(i);
    }
  }
  const std::uint64_t basic = out.size();
  if (basic > 0) out.push_back('-');
  // By code point, and by position within one code point.
  std::stable_sort(extended.begin(), extended.end(),
                   [&](std::size_t a, std::size_t b) { return (*input)[a] < (*input)[b]; });

  std::uint64_t n = kInitialN, delta = 0, bias = kInitialBias, h = basic;
  for (std::size_t group = 0; group < extended.size();) {
    const char32_t m = (*input)[extended[group]];
    std::size_t end = group;
    while (end < extended.size() && (*input)[extended[end]] == m) ++end;
    delta += (m - n) * (h + 1);
    const std::uint64_t handled_before = h;
    std::size_t previous = 0;  // the position after the last occurrence seen
    for (std::size_t k = group; k < end; ++k) {
      const std::size_t position = extended[k];
      delta += handled.before(position) - handled.before(previous);
      append_delta(out, delta, bias);
      bias = adapt(delta, h + 1, h == basic);
      delta = 0;
      ++h;
      previous = position + 1;
    }
    delta += handled_before - handled.before(previous);
    for (std::size_t k = group; k < end; ++k) handled.mark(extended[k]);
    ++delta;
    n = m + 1;
    group = end;
  }
  return out;
}

}  // namespace vestral::url_internal
