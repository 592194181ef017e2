// Wildcard matching that backtracks only to the last "*" seen, so a match
// costs at most pattern length times text length steps.
#include "context/permissions/glob_pattern.hpp"

#include <cstddef>

namespace vestral {
namespace {

// Index just past the UTF-8 character that starts at i.
std::size_t after_character(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  constexpr std::size_t kNoStar = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t resume_p = kNoStar;  // pattern index just past the last "*"
  std::size_t resume_t = 0;        // where that "*" stopped absorbing text
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      resume_p = ++p;
      resume_t = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t = after_character(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (resume_p != kNoStar) {
      // Let the last "*" take one more character and try again from there.
      resume_t = after_character(text, resume_t);
      p = resume_p;
      t = resume_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vestral
