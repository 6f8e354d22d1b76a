/*
 * Chooses the journal URL: an environment value that is valid UTF-8, else the default.
 */
#include "journal/db_url.h"

#include <cstdlib>
#include <string_view>

#include "host/base/utf8.h"

namespace zizo {
std::string resolve_db_url() {
  const char* value = std::getenv("QUELTO_DB_URL");
  if (value && host::is_valid_utf8(value)) return value;
  return kDefaultDbUrl;
}

}  // namespace zizo
