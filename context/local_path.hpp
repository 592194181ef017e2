// File-system paths of the configuration: owned bytes plus whether they are known to be UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "lib/url/web_address.hpp"

namespace vestral {

struct LocalPath {
  std::string text;
  bool known_utf8 = false;

  friend bool operator==(const LocalPath&, const LocalPath&) = default;
};

// Copies the text at exactly its length; nothing is known about its encoding.
LocalPath text_to_local_path(std::string_view text);

// Where the application's own pages come from.
using FrontendSource = std::variant<WebAddress, LocalPath>;

}  // namespace vestral
