// errno values: their kind names and the C library's texts.
#include <cerrno>
#include <cstring>

#include "runtime/platform.hpp"

namespace vestral::detail::platform {

std::string_view error_kind_name(int code) {
  // Each listed number has its own case label, so these constants must all differ on the target
  // for this to compile.
  switch (code) {
    case E2BIG: return "ArgumentListTooLong";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case EBUSY: return "ResourceBusy";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EDEADLK: return "Deadlock";
    case EDQUOT: return "QuotaExceeded";
    case EEXIST: return "AlreadyExists";
    case EFBIG: return "FileTooLarge";
    case EHOSTUNREACH: return "HostUnreachable";
    case EINTR: return "Interrupted";
    case EINVAL: return "InvalidInput";
    case EISDIR: return "IsADirectory";
    case ELOOP: return "FilesystemLoop";
    case ENOENT: return "NotFound";
    case ENOMEM: return "OutOfMemory";
    case ENOSPC: return "StorageFull";
    case ENOSYS: return "Unsupported";
    case EMLINK: return "TooManyLinks";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ENOTCONN: return "NotConnected";
    case ENOTDIR: return "NotADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EPIPE: return "BrokenPipe";
    case EROFS: return "ReadOnlyFilesystem";
    case ESPIPE: return "NotSeekable";
    case ESTALE: return "StaleNetworkFileHandle";
    case ETIMEDOUT: return "TimedOut";
    case ETXTBSY: return "ExecutableFileBusy";
    case EXDEV: return "CrossesDevices";
    case EINPROGRESS: return "InProgress";
    case EACCES: return "PermissionDenied";
    // EACCES and EPERM both map to PermissionDenied.
    case EPERM: return "PermissionDenied";
    // EAGAIN and EWOULDBLOCK are tested after the switch because, where they are equal, two case
    // labels with one value would not compile.
    default: break;
  }
  // EAGAIN and EWOULDBLOCK are the same number on some systems only.
  if (code == EAGAIN || code == EWOULDBLOCK) return "WouldBlock";
  // Any number not listed above, and neither EAGAIN nor EWOULDBLOCK, lands here.
  return "Uncategorized";
}

std::string_view error_message(int code, std::span<char> buffer) {
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU form may return a static text instead of filling buffer.
  return ::strerror_r(code, buffer.data(), buffer.size());
#else
  // The XSI form returns 0 and leaves a terminated text in buffer, so the view runs to the
  // terminator; any non-zero result gives the fixed text instead.
  if (::strerror_r(code, buffer.data(), buffer.size()) != 0) return "Unknown error";
  return buffer.data();
#endif
}

}  // namespace vestral::detail::platform
