#pragma once
// The files that the user picked in the save dialog during this run. The dialog plug-in adds to
// it, the fs plug-in reads it; both reach it as managed state. Safe from any thread.
#include <filesystem>
#include <mutex>
#include <set>

namespace host {

class WritableFiles {
 public:
  // `resolved` is a path as resolve_write_target() answers it.
  void add(const std::filesystem::path& resolved);
  bool contains(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> files_;
};

}  // namespace host
