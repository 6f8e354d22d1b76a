#include "shell/dispatcher.h"

#include "journal/db_url.h"

namespace zizo {

bool dispatch_command(host::AppHandle&, host::Invocation& call, host::Responder reply) {
  if (call.cmd == "get_db_url") {
    reply.resolve(host::json::string(resolve_db_url()));
    return true;
  }
  return false;
}

}  // namespace zizo
