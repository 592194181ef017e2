// Reading the fuzz targets' inputs: text lines first, the rest raw. The formats are plain text so
// that the seed corpora can be read and written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/bench_support.hpp"

namespace vestral::fuzz_support {

class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next line without its "\n"; the whole rest when no newline is left.
  std::string_view line() {
    const std::size_t end = rest_.find('\n');
    const std::string_view taken = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return taken;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The first line names the gate: "program" for the program's own, anything else the granting one.
// Both worlds are made once and kept between inputs.
inline bench_support::BridgeWorld& world_for(std::string_view gate_line) {
  static bench_support::BridgeWorld program(bench_support::GateKind::Program);
  static bench_support::BridgeWorld granting(bench_support::GateKind::Granting);
  return gate_line == "program" ? program : granting;
}

}  // namespace vestral::fuzz_support
