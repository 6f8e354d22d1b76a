#pragma once
// The bounds on the work a page can ask of the SQL bridge.
#include <chrono>
#include <cstddef>
#include <string>

namespace host::sql {

struct SqlLimits {
  // A statement (or a load, migrations included) running longer is interrupted and fails.
  std::chrono::milliseconds statement_time{10'000};
  // A select whose answer, as JSON text, would be larger is refused before it is built.
  size_t answer_bytes = size_t{64} << 20;
  // At the end of the run, what still runs or waits gets this long before it is interrupted.
  std::chrono::milliseconds close_grace{2'000};
};

// "10 s", "250 ms"; "64 MiB", "4000 bytes": the limits as the error texts name them.
std::string describe_time(std::chrono::milliseconds t);
std::string describe_size(size_t bytes);

}  // namespace host::sql
