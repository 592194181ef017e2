// The system's random source on Windows. ProcessPrng (bcryptprimitives.dll, Windows 10 and
// later) is the source the system's own libraries draw from and cannot fail. Where that DLL
// or export is missing (older systems, Wine 8) BCryptGenRandom with the system's preferred
// generator stands in: a documented interface to the same kernel-seeded generator, which
// reports failure instead of hiding it.
#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

#include "runtime/fatal.hpp"
#include "runtime/io_error.hpp"
#include "runtime/random.hpp"

namespace vestral {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// Looked up once; the DLL stays loaded for the life of the process.
ProcessPrngFn process_prng() {
  static const ProcessPrngFn found = [] {
    HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFn{};
    return reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
  }();
  return found;
}

}  // namespace

void fill_random(std::span<std::uint8_t> out) {
  if (ProcessPrngFn prng = process_prng()) {
    prng(out.data(), out.size());  // always succeeds
    return;
  }
  while (!out.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), 0x7fffffff));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      halt_with_message("failed to generate random data",
                        IoError{static_cast<int>(::RtlNtStatusToDosError(status))});
    }
    out = out.subspan(chunk);
  }
}

}  // namespace vestral
