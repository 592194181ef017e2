/* _get_pgmptr, which shell/shell_builder.cpp calls: the C runtime that mingw-w64 links
   (msvcrt.dll) exports only the _pgmptr variable behind it. */
#include <errno.h>
#include <stdlib.h>

errno_t _get_pgmptr(char** value) {
  if (value == NULL) return EINVAL;
  *value = _pgmptr;
  return 0;
}
