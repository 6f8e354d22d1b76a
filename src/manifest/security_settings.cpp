#include "manifest/security_settings.h"

namespace zizo {

SecuritySettings build_security_settings() {
  SecuritySettings s;
  // Every file below the program's resource directory, nothing else.
  s.asset_protocol.scope = std::vector<std::string>{"$RESOURCE/**/*"};
  return s;
}

}  // namespace zizo
