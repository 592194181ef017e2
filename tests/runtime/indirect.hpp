// A library between the scenario program and the runtime, so that the tests
// see the replaced operator new reach an executable that links the runtime
// only through another library.
#pragma once

int indirect_run_main_thread(void (*entry)());
