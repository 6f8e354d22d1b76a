/*
 * Ends the process at once, optionally after writing a line to standard error, without running
 * exit handlers or static destructors.
 */
#include "host/base/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace host {

void fatal(std::string_view message, int status) {
  std::string line(message);
  line += '\n';
  std::fflush(stdout);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  terminate_process(status);
}

void terminate_process(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace host
