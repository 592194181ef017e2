// Windows error numbers (GetLastError, and the Winsock ones): their kind names and the
// system's texts.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "runtime/platform.hpp"

namespace vestral::detail::platform {
namespace {

// Newer than mingw-w64's headers.
constexpr DWORD kDirectoryNotSupported = 336;   // ERROR_DIRECTORY_NOT_SUPPORTED
// Used as case labels below, so each must differ from every other label in the switch.
constexpr DWORD kDiskQuotaExceeded = 1295;      // ERROR_DISK_QUOTA_EXCEEDED
constexpr DWORD kDriverCancelTimeout = 1447;    // ERROR_DRIVER_CANCEL_TIMEOUT
constexpr DWORD kResourceCallTimedOut = 5910;   // ERROR_RESOURCE_CALL_TIMED_OUT

}  // namespace

// Several codes share one kind name, such as ERROR_ALREADY_EXISTS and ERROR_FILE_EXISTS, which
// both give "AlreadyExists"; any code not listed gives "Uncategorized".
std::string_view error_kind_name(int code) {
  // The int is turned back into a DWORD so that a value such as GetLastError's, stored through a
  // signed cast, compares equal to the unsigned constants.
  switch (static_cast<DWORD>(code)) {
    case ERROR_ACCESS_DENIED: return "PermissionDenied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return "AlreadyExists";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "BrokenPipe";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "NotFound";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return "InvalidFilename";
    case ERROR_INVALID_PARAMETER: return "InvalidInput";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "OutOfMemory";
    // Every code in this group, ERROR_OPERATION_ABORTED included, is reported as "TimedOut".
    case ERROR_SEM_TIMEOUT:
    case WAIT_TIMEOUT:
    case kDriverCancelTimeout:
    case ERROR_OPERATION_ABORTED:
    case ERROR_SERVICE_REQUEST_TIMEOUT:
    case ERROR_COUNTER_TIMEOUT:
    case ERROR_TIMEOUT:
    case kResourceCallTimedOut:
    case ERROR_CTX_MODEM_RESPONSE_TIMEOUT:
    case ERROR_CTX_CLIENT_QUERY_TIMEOUT:
    case FRS_ERR_SYSVOL_POPULATE_TIMEOUT:
    case ERROR_DS_TIMELIMIT_EXCEEDED:
    case DNS_ERROR_RECORD_TIMED_OUT:
    case ERROR_IPSEC_IKE_TIMED_OUT:
    case ERROR_RUNLEVEL_SWITCH_TIMEOUT:
    case ERROR_RUNLEVEL_SWITCH_AGENT_TIMEOUT: return "TimedOut";
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED: return "Unsupported";
    case ERROR_HOST_UNREACHABLE: return "HostUnreachable";
    case ERROR_NETWORK_UNREACHABLE: return "NetworkUnreachable";
    case ERROR_DIRECTORY: return "NotADirectory";
    case kDirectoryNotSupported: return "IsADirectory";
    case ERROR_DIR_NOT_EMPTY: return "DirectoryNotEmpty";
    case ERROR_WRITE_PROTECT: return "ReadOnlyFilesystem";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "StorageFull";
    case ERROR_SEEK_ON_DEVICE: return "NotSeekable";
    case kDiskQuotaExceeded: return "QuotaExceeded";
    case ERROR_FILE_TOO_LARGE: return "FileTooLarge";
    case ERROR_BUSY: return "ResourceBusy";
    case ERROR_POSSIBLE_DEADLOCK: return "Deadlock";
    case ERROR_NOT_SAME_DEVICE: return "CrossesDevices";
    case ERROR_TOO_MANY_LINKS: return "TooManyLinks";
    case ERROR_CANT_RESOLVE_FILENAME: return "FilesystemLoop";
    // Winsock numbers share the switch with the GetLastError values, so a Winsock number that
    // equalled one of them would be a duplicate case label and would not compile.
    case WSAEACCES: return "PermissionDenied";
    case WSAEADDRINUSE: return "AddrInUse";
    case WSAEADDRNOTAVAIL: return "AddrNotAvailable";
    case WSAECONNABORTED: return "ConnectionAborted";
    case WSAECONNREFUSED: return "ConnectionRefused";
    case WSAECONNRESET: return "ConnectionReset";
    case WSAEINVAL: return "InvalidInput";
    case WSAENOTCONN: return "NotConnected";
    case WSAEWOULDBLOCK: return "WouldBlock";
    case WSAETIMEDOUT: return "TimedOut";
    case WSAEHOSTUNREACH: return "HostUnreachable";
    case WSAENETDOWN: return "NetworkDown";
    case WSAENETUNREACH: return "NetworkUnreachable";
    case WSAEDQUOT: return "QuotaExceeded";
    default: return "Uncategorized";
  }
}

// FormatMessageW in the user's language (the system falls back to English), as UTF-8. The
// caller trims the line break that the message table puts at the end.
std::string_view error_message(int code, std::span<char> buffer) {
  // 512 UTF-16 units; FormatMessageW's result is the count of units it wrote, which is what the
  // conversion below is given.
  wchar_t wide[512];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, wide, static_cast<DWORD>(std::size(wide)), nullptr);
  // When the system has no text for the code, the caller's buffer gets a line naming both the code
  // and FormatMessageW's own error.
  if (length == 0) {
    const DWORD failure = ::GetLastError();
    const int written = std::snprintf(buffer.data(), buffer.size(), "OS Error %d (FormatMessageW() returned error %lu)",
                                      code, static_cast<unsigned long>(failure));
    // snprintf returns the length the whole text would have, so it is clamped to one less than the
    // buffer, whose last byte holds the terminator; a negative result gives an empty view. A
    // 50-character line in a 32-byte buffer yields 31 bytes.
    return std::string_view(buffer.data(), written > 0 ? std::min<std::size_t>(written, buffer.size() - 1) : 0);
  }
  // A text longer than the buffer is cut at a character boundary.
  for (;;) {
    // With an explicit length no terminator is written, and the call returns 0 when the UTF-8 does
    // not fit.
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), buffer.data(),
                                              static_cast<int>(buffer.size()), nullptr, nullptr);
    if (written > 0) return std::string_view(buffer.data(), static_cast<std::size_t>(written));
    // Any other failure, or nothing left to drop, gives an empty view.
    if (length == 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    // Drops one unit from the end, or two when the last is a low surrogate, so a surrogate pair is
    // never split. With length 10 and wide[9] a low surrogate, the next try converts 8 units.
    length -= (length >= 2 && IS_LOW_SURROGATE(wide[length - 1])) ? 2 : 1;
  }
}

}  // namespace vestral::detail::platform
