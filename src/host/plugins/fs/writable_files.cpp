/*
 * Guards one set of resolved paths with one mutex, so add and contains may run on different
 * threads. A path added twice is stored once.
 */
#include "host/plugins/fs/writable_files.h"

namespace host {

void WritableFiles::add(const std::filesystem::path& resolved) {
  std::lock_guard lock(mutex_);
  files_.insert(resolved);
}

bool WritableFiles::contains(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return files_.contains(resolved);
}

}  // namespace host
