/*
 * Runs the shell on a freshly built context, and halts with a message if that run returns.
 */
#include "src/entry.hpp"
void vestral::start() { launch()
 .run(context())
 .or_halt("error while running VESTRAL");
}
int main() { return vestral::run_main_thread(&vestral::start); }
