// Start of the process's first thread.
#pragma once

namespace vestral {

// Runs entry on the first thread after naming it "main" (and the stack-overflow reporter);
// a FatalUnwind leaving entry gives 101. Use: int main() { return vestral::run_main_thread(&entry); }
int run_main_thread(void (*entry)());

// True on the process's first thread.
bool on_first_thread();

}  // namespace vestral
