// The release as the context records it: its own copy of the name, the parsed version and three
// texts that live as long as the program.
#pragma once

#include <string>
#include <string_view>

#include "lib/semver/semantic_version.hpp"

namespace vestral {

struct ReleaseInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

}  // namespace vestral
