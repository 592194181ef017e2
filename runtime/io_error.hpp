// A system error number and the texts reports show for it.
#pragma once

#include <string>
#include <string_view>

namespace vestral {

struct IoError {
  int code;                                               // errno (POSIX) / GetLastError (Windows)
  static IoError last_os_error();
  std::string_view kind_name() const;                     // "WouldBlock", "NotFound", ...
  std::string debug_text() const;     // Os { code: 11, kind: WouldBlock, message: "Resource temporarily unavailable" }
  std::string display_text() const;   // Resource temporarily unavailable (os error 11)
};

}  // namespace vestral
