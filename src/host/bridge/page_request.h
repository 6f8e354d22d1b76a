#pragma once
// Reading one bridge message of a page: its JSON text {"key", "cmd", "args"}. Only a request
// that carries the invoke key is one of our pages' and is answered; any other is dropped. Any
// thread.
#include <string>
#include <string_view>

#include "host/bridge/invocation.h"

namespace host {

struct PageRequest {
  bool keyed = false;  // it carries the invoke key
  std::string fault;   // why it cannot run, for "invalid request: {fault}"; empty when it can
  Invocation call;     // its cmd and args; who sent it is the caller's to fill in
};

// `body` longer than `max_bytes` is refused without being parsed whole.
PageRequest read_page_request(std::string_view body, const std::string& invoke_key,
                              std::size_t max_bytes);

// Whether the beginning of a message that is not read whole carries the invoke key.
bool head_carries_key(std::string_view head, const std::string& invoke_key);

}  // namespace host
