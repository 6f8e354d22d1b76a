#include "update/icon_registration.h"

namespace zizo {

std::expected<void, std::string> refresh_icon_registration(host::AppHandle&) {
  // The registration tool exists only on macOS; Linux desktops pick the new files up themselves.
  return std::unexpected("failed to run lsregister: No such file or directory (os error 2)");
}

}  // namespace zizo
