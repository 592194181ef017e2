// Semantic versions (major.minor.patch, optional pre-release and build metadata) parsed from text;
// the release information keeps its version in this form.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vestral {

// `pre` and `build` hold the identifiers without their leading "-" or "+"; empty when absent.
struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct VersionError {
  std::string description;

  // Error("<description>"), the description escaped as a quoted string.
  std::string debug_text() const;
};

[[nodiscard]] std::expected<SemanticVersion, VersionError> parse_semantic_version(std::string_view text);

}  // namespace vestral
