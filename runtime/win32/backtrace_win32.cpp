// Backtraces on Windows. Frames come from RtlCaptureStackBackTrace; each is shown as the
// module that holds it and the offset into it (mingw's debug information is DWARF, which the
// system's symbol handler cannot read), ready for addr2line on the same build.
#include <windows.h>

#include <cstdint>

#include "runtime/backtrace_frames.hpp"
#include "runtime/platform.hpp"
#include "runtime/report_writer.hpp"
#include "runtime/start.hpp"
#include "runtime/win32/win32_internal.hpp"

namespace vestral::detail::platform {
namespace {

constexpr DWORD kMaxFrames = 62;  // the most RtlCaptureStackBackTrace takes on older systems

// The start of the function that holds pc, from the unwind tables every x64 function has.
std::uintptr_t function_start(std::uintptr_t pc) {
  DWORD64 image_base = 0;
  RUNTIME_FUNCTION* entry = ::RtlLookupFunctionEntry(pc, &image_base, nullptr);
  if (entry == nullptr) return 0;
  return static_cast<std::uintptr_t>(image_base + entry->BeginAddress);
}

bool is_thread_start(std::uintptr_t pc) {
  const std::uintptr_t start = function_start(pc);
  return start != 0 && (start == reinterpret_cast<std::uintptr_t>(&vestral::run_main_thread) ||
                        start == reinterpret_cast<std::uintptr_t>(&win32::native_thread_start));
}

// The module's path as UTF-8, in a fixed buffer: no heap on the report's path.
void append_module_name(ReportWriter& out, HMODULE module) {
  wchar_t wide[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(module, wide, MAX_PATH);
  char narrow[MAX_PATH * 3];
  const int written = length == 0 ? 0
                                  : ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), narrow,
                                                          static_cast<int>(sizeof narrow), nullptr, nullptr);
  out.append(written > 0 ? std::string_view(narrow, static_cast<std::size_t>(written)) : "<module>");
}

}  // namespace

void write_backtrace(ReportWriter& out, BacktraceStyle style, const void* first_caller) {
  void* frames[kMaxFrames];
  const int count = ::RtlCaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
  const auto [first, end] =
      shown_frames(std::span<void* const>(frames, static_cast<std::size_t>(count)), style, first_caller, &is_thread_start);
  out.append("stack backtrace:\n");
  for (int i = first; i < end; ++i) {
    const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
    append_padded_index(out, static_cast<unsigned>(i - first));
    out.append(": ");
    if (style == BacktraceStyle::Full) {
      out.append_hex(pc, 16);
      out.append(" - ");
    }
    out.append("<unknown>\n");
    HMODULE module = nullptr;
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(frames[i]), &module)) {
      out.append("             at ");
      append_module_name(out, module);
      out.append("+");
      out.append_hex(pc - reinterpret_cast<std::uintptr_t>(module));
      out.append("\n");
    }
  }
}

}  // namespace vestral::detail::platform
