/*
 * Formats limit values for error texts, using seconds or MiB only when the value divides evenly.
 */
#include "host/plugins/sql/sql_limits.h"

namespace host::sql {

std::string describe_time(std::chrono::milliseconds t) {
  if (t.count() % 1000 == 0) return std::to_string(t.count() / 1000) + " s";
  return std::to_string(t.count()) + " ms";
}

std::string describe_size(size_t bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  // The lower bound keeps zero as "0 bytes" rather than "0 MiB".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace host::sql
