#include "host/base/private_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace host {

std::expected<void, std::string> create_private_directories(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (part.empty() || part == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st;
    // Already there, or a name this process may not create but which exists (a parent such as
    // /home, read-only to the user).
    std::string reason;
    if (::stat(partial.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      reason = "not a directory";
    } else {
      reason = std::strerror(error);
    }
    // The caller names `dir`; a parent that stood in the way is named here.
    return std::unexpected(partial == dir ? reason : partial.string() + ": " + reason);
  }
  return {};
}

}  // namespace host
