// The parts of a backtrace both systems format alike: which captured frames a short backtrace
// shows, and the frame numbers. Nothing here touches the heap.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/platform.hpp"

namespace vestral::detail {

class ReportWriter;

// Captured frames [first, end) that the report shows.
struct FrameRange {
  int first = 0;
  int end = 0;
};

// All of them, except in a short backtrace: from the frame whose return address is
// first_caller (the innermost when none is) to the one below the runtime's thread start.
// is_thread_start is asked about an address inside each call.
FrameRange shown_frames(std::span<void* const> frames, BacktraceStyle style, const void* first_caller,
                        bool (*is_thread_start)(std::uintptr_t pc));

// The frame number, right-aligned in four columns.
void append_padded_index(ReportWriter& out, unsigned index);

}  // namespace vestral::detail
