// Formatting of report pieces into the fixed buffer.
#include "runtime/report_writer.hpp"

#include <cstring>

#include "runtime/platform.hpp"

namespace vestral::detail {

// Text that fits the free space is copied in; otherwise the buffer is flushed first, and text
// longer than the whole buffer goes straight to standard error. For example, with 500 bytes held,
// a 20-byte text does not fit the 12 left, so the 500 are written and the 20 start the buffer.
void ReportWriter::append(std::string_view text) {
  if (text.size() <= kCapacity - length_) {
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return;
  }
  flush();
  if (text.size() <= kCapacity) {
    std::memcpy(buffer_, text.data(), text.size());
    length_ = text.size();
  } else {
    platform::write_stderr(text);
  }
}

// Digits are written backwards from the end of the array. 20 places hold the 20 digits of the
// largest 64-bit value, and the do-while makes zero give "0".
void ReportWriter::append_decimal(std::uint64_t value) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  append(std::string_view(digits + sizeof digits - count, count));
}

// 18 places are 16 hex digits plus "0x". Zeros pad up to min_digits, capped at 16: 0x1f with
// min_digits 4 gives "0x001f".
void ReportWriter::append_hex(std::uint64_t value, int min_digits) {
  char digits[18];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0 || (count < static_cast<std::size_t>(min_digits) && count < 16));
  digits[sizeof digits - 1 - count++] = 'x';
  digits[sizeof digits - 1 - count++] = '0';
  append(std::string_view(digits + sizeof digits - count, count));
}

// The length is reset even when the write fails, so the text is dropped, not retried.
void ReportWriter::flush() {
  if (length_ != 0) {
    platform::write_stderr(std::string_view(buffer_, length_));
    length_ = 0;
  }
}

}  // namespace vestral::detail
