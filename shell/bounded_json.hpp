// JSON from a page, read without letting its nesting reach any thread's stack: the parser keeps
// its own stack, and a document nested deeper than the limit is refused before it is built, so
// every later copy, comparison or dump of a value read here recurses at most that deep.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vestral {

// Containers inside containers, counting the outermost one.
inline constexpr std::size_t kMaxJsonDepth = 512;

enum class JsonReadError { Invalid, TooDeep };

// Which part of a document to build; the rest is still read (and must be valid and within the
// limit) but never becomes a value.
enum class JsonPart {
  Whole,
  WithoutMember,  // everything but the top-level object's member of that name
  OnlyMember,     // the top-level object's member of that name; absent: null
};

struct JsonReadOptions {
  JsonPart part = JsonPart::Whole;
  std::string_view member;  // for the two member parts
  std::size_t max_depth = kMaxJsonDepth;
};

std::expected<nlohmann::json, JsonReadError> read_bounded_json(std::string_view text,
                                                               const JsonReadOptions& options = {});

}  // namespace vestral
