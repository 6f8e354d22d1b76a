#include "host/bridge/page_request.h"

#include "host/backend/backend.h"
#include "host/base/strict_json.h"

namespace host {
namespace {

// Whether the envelope's members read so far carry the invoke key.
bool carries_key(const StrictDocument& top, const std::string& invoke_key) {
  bool keyed = false;
  for (const auto& [name, value] : top.members)
    if (name == "key")
      keyed = !top.is_array && value.kind == StrictValue::Kind::kString && value.text == invoke_key;
  return keyed;
}

}  // namespace

PageRequest read_page_request(std::string_view body, const std::string& invoke_key,
                              std::size_t max_bytes) {
  PageRequest request;
  // A request the host cannot take still gets an error when it carries the invoke key; only
  // a request that does not is dropped. A request larger than the bound is never parsed whole.
  json::value parsed;
  if (body.size() > max_bytes) {
    request.fault = message_too_large();
  } else {
    json::error_code ec;
    json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    parsed = json::parse(body, ec, {}, options);
    if (ec) parsed = nullptr;
  }
  json::object* msg = parsed.if_object();
  if (msg) {
    const json::string* key = msg->if_contains("key") ? msg->at("key").if_string() : nullptr;
    request.keyed = key && *key == invoke_key;
  } else {
    // The envelope's members up to the fault (the page sends the key first); of a request over
    // the bound, only its beginning.
    const bool whole = request.fault.empty();
    auto scan = parse_strict(body.substr(0, whole ? max_bytes : kMessageHeadBytes));
    if (whole) request.fault = scan ? "not a JSON object" : scan.error().message;
    request.keyed = carries_key(scan ? *scan : scan.error().seen, invoke_key);
  }
  if (!request.keyed) return request;
  const json::string* cmd = msg && msg->if_contains("cmd") ? msg->at("cmd").if_string() : nullptr;
  request.call.cmd = cmd ? std::string(*cmd) : std::string();
  if (json::value* args = msg ? msg->if_contains("args") : nullptr; args && args->is_object())
    request.call.args = std::move(args->as_object());
  if (request.fault.empty() && !cmd) request.fault = "missing cmd";
  return request;
}

bool head_carries_key(std::string_view head, const std::string& invoke_key) {
  auto scan = parse_strict(head.substr(0, kMessageHeadBytes));
  return carries_key(scan ? *scan : scan.error().seen, invoke_key);
}

}  // namespace host
