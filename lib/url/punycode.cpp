// Punycode. The textbook encoder walks the whole label once per distinct code point, and the
// textbook decoder inserts each code point into the middle of its output: both quadratic for a
// long label. Here the encoder visits the code points in sorted order, and the count of already
// handled code points before a position comes from a Fenwick tree over the positions; the
// decoder records each insertion's index and then places the code points from the last to the
// first, each in the free slot that its index names, found in the same kind of tree. The same
// results, in O(n log n).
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
  void mark(std::size_t position) { add(position, 1); }
  void unmark(std::size_t position) { add(position, -1); }
  std::uint64_t before(std::size_t position) const {  // marks at positions < position
    std::uint64_t sum = 0;
    for (std::size_t i = position; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  // The position of the k-th mark (k from 1), given that there are at least k.
  std::size_t kth(std::uint64_t k) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step != 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] < k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;  // 1-based index at + 1, so position at
  }

 private:
  void add(std::size_t position, std::int64_t by) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) {
      tree_[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(tree_[i]) + by);
    }
  }
  std::vector<std::uint64_t> tree_;
};

std::optional<std::uint64_t> digit_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint64_t>(c - 'a');
  if (c >= '0' && c <= '9') return static_cast<std::uint64_t>(c - '0' + 26);
  return std::nullopt;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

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

std::optional<std::string> punycode_decode(std::string_view text) {
  // Far beyond any real text; keeps every product below in 64 bits.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 52;
  struct Insertion {
    char32_t code_point;
    std::uint64_t index;
  };
  std::vector<Insertion> insertions;
  const std::size_t delimiter = text.rfind('-');
  std::size_t at = 0;
  if (delimiter != std::string_view::npos) {
    for (; at < delimiter; ++at) {
      if (static_cast<unsigned char>(text[at]) >= 0x80) return std::nullopt;
      insertions.push_back({static_cast<char32_t>(text[at]), at});
    }
    at = delimiter + 1;
  }
  std::uint64_t n = kInitialN, i = 0, bias = kInitialBias;
  while (at < text.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (at >= text.size()) return std::nullopt;
      const std::optional<std::uint64_t> d = digit_value(text[at++]);
      if (!d || *d > (kLimit - i) / w) return std::nullopt;
      i += *d * w;
      const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (*d < t) break;
      if (w > kLimit / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const std::uint64_t length = insertions.size() + 1;
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > 0x10ffff - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n >= 0xd800 && n <= 0xdfff) return std::nullopt;
    insertions.push_back({static_cast<char32_t>(n), i});
    ++i;
  }
  // From the last insertion to the first: each takes the free slot its index counts to.
  std::vector<char32_t> placed(insertions.size());
  PositionCounts free_slots(insertions.size());
  for (std::size_t slot = 0; slot < insertions.size(); ++slot) free_slots.mark(slot);
  for (std::size_t k = insertions.size(); k-- > 0;) {
    const std::size_t slot = free_slots.kth(insertions[k].index + 1);
    placed[slot] = insertions[k].code_point;
    free_slots.unmark(slot);
  }
  std::string out;
  out.reserve(placed.size());
  for (char32_t c : placed) append_utf8(out, c);
  return out;
}

}  // namespace vestral::url_internal
