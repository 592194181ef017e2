// An ordered map from owned text keys to values, kept in byte order of the keys.
// The permission tables and the resolved grants are all held in this shape, so
// iteration order is the same on every system and every standard library.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vestral {

// Bytes compare as unsigned values; on a common prefix the shorter key comes
// first. std::string_view's ordering goes through char_traits<char>, which is
// defined to compare as unsigned char whatever the signedness of char.
struct TextByteOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a < b; }
};

template <class V>
class SortedTextMap {
  using Entries = std::map<std::string, V, TextByteOrder>;

 public:
  using value_type = typename Entries::value_type;  // .first is const std::string
  using const_iterator = typename Entries::const_iterator;

  // Adds value under key. When an equal key is already stored, the stored key
  // text stays, the new value takes the old one's place and the old value is
  // handed back; the caller releases it by dropping the result.
  std::optional<V> add_or_replace(std::string key, V value) {
    auto place = entries_.lower_bound(std::string_view(key));
    if (place == entries_.end() || TextByteOrder{}(key, place->first)) {
      entries_.emplace_hint(place, std::move(key), std::move(value));
      return std::nullopt;
    }
    std::optional<V> previous(std::move(place->second));
    place->second = std::move(value);
    return previous;
  }

  const V* find(std::string_view key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

 private:
  Entries entries_;
};

}  // namespace vestral
