/*
 * Copies configuration text into a local path of unknown encoding.
 */
#include "context/local_path.hpp"

namespace vestral {

LocalPath text_to_local_path(std::string_view text) {
  return LocalPath{std::string(text), false};
}

}  // namespace vestral
