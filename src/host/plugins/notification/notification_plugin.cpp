#include "host/plugins/notification/notification_plugin.h"

#include <cstdio>

namespace host {
namespace {

// An optional text field of `options`: absent and null give "", anything else but a string is
// an error.
bool text_field(const json::object& options, const char* key, std::string& out) {
  const json::value* v = options.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->as_string());
  return true;
}

}  // namespace

bool NotificationPlugin::handle(AppHandle& app, Invocation& call, Responder reply) {
  const std::string_view command = call.plugin_command();
  if (command == "is_permission_granted") {
    reply.resolve(true);
    return true;
  }
  if (command == "request_permission") {
    reply.resolve(json::string("granted"));
    return true;
  }
  if (command != "notify") return false;
  const json::value* options = call.args.if_contains("options");
  if (!options || !options->is_object()) {
    reply.reject("invalid args `options` for command `notify`: expected an object");
    return true;
  }
  NotificationSpec spec;
  spec.app_identifier = app.identifier();
  if (!text_field(options->as_object(), "title", spec.title) ||
      !text_field(options->as_object(), "body", spec.body)) {
    reply.reject("invalid args `options` for command `notify`: title and body must be text");
    return true;
  }
  app.backend().notify(std::move(spec), [](std::expected<NotificationResponse, std::string> r) {
    if (!r) std::fprintf(stderr, "failed to send notification: %s\n", r.error().c_str());
  });
  reply.resolve(nullptr);
  return true;
}

}  // namespace host
