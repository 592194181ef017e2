// Frame selection and numbering shared by the systems' backtraces.
#include "runtime/backtrace_frames.hpp"

#include <string_view>

#include "runtime/report_writer.hpp"

namespace vestral::detail {

FrameRange shown_frames(std::span<void* const> frames, BacktraceStyle style, const void* first_caller,
                        bool (*is_thread_start)(std::uintptr_t pc)) {
  const int count = static_cast<int>(frames.size());
  FrameRange range{0, count};
  if (style != BacktraceStyle::Short) return range;
  for (int i = 0; i < count; ++i) {
    if (frames[static_cast<std::size_t>(i)] == first_caller) {
      range.first = i;
      break;
    }
  }
  for (int i = range.first; i < count; ++i) {
    // Return addresses point past the call; one byte back lies inside it.
    if (is_thread_start(reinterpret_cast<std::uintptr_t>(frames[static_cast<std::size_t>(i)]) - 1)) {
      range.end = i;
      break;
    }
  }
  return range;
}

void append_padded_index(ReportWriter& out, unsigned index) {
  char text[4] = {' ', ' ', ' ', ' '};
  int at = 3;
  do {
    text[at--] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0 && at >= 0);
  out.append(std::string_view(text, 4));
}

}  // namespace vestral::detail
