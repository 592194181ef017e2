// The 512-byte buffer a report is formatted into. A report that fits leaves
// in one write; a longer one leaves in pieces. Nothing here touches the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vestral::detail {

class ReportWriter {
 public:
  static constexpr std::size_t kCapacity = 512;

  ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;
  ~ReportWriter() { flush(); }

  void append(std::string_view text);
  void append_decimal(std::uint64_t value);
  void append_hex(std::uint64_t value, int min_digits = 1);   // "0x" then lower-case digits
  // Write failures are ignored: there is nowhere left to report them.
  void flush();

 private:
  char buffer_[kCapacity];
  std::size_t length_ = 0;
};

}  // namespace vestral::detail
