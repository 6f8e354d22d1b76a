#pragma once
#include <string_view>

namespace host {

// Writes one line to standard error and ends the process with `status`. Safe from any thread.
[[noreturn]] void fatal(std::string_view message, int status = 101);

// Flushes standard streams and ends the process at once. Worker threads are detached and never
// joined, so static destructors must not run under them. Safe from any thread.
[[noreturn]] void terminate_process(int status);

}  // namespace host
