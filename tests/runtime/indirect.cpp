// See indirect.hpp.
#include "tests/runtime/indirect.hpp"

#include "runtime/start.hpp"

// Forwards unchanged, so the scenarios reach the runtime only through this library.
int indirect_run_main_thread(void (*entry)()) { return vestral::run_main_thread(entry); }
