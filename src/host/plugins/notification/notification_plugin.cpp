/*
 * Implements the notification commands. The two permission queries answer fixed values. notify
 * checks the options, builds a NotificationSpec carrying the app's identifier and hands it to the
 * backend. notify answers null before the backend reports back, and a later failure is only
 * written to stderr.
 */
#include "host/plugins/notification/notification_plugin.h"

#include <cstdio>

namespace host {
namespace {

// An optional text field of `options`: absent and null give "", anything else but a string is
// an error.
bool text_field(const json::object& options, const char* key, std::string& out) {
  const json::value* v = options.if_contains(key);
  // An absent or null field leaves `out` as it was, the empty default of the spec.
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->as_string());
  return true;
}

}  // namespace

void NotificationPlugin::is_permission_granted(AppHandle&, Invocation&, Responder& reply) {
  reply.resolve(true);
}

void NotificationPlugin::request_permission(AppHandle&, Invocation&, Responder& reply) {
  reply.resolve(json::string("granted"));
}

void NotificationPlugin::notify(AppHandle& app, Invocation& call, Responder& reply) {
  const json::value* options = call.args.if_contains("options");
  if (!options || !options->is_object())
    return reply.reject(invalid_args(call, "options", "expected an object"));
  NotificationSpec spec;
  spec.app_identifier = app.identifier();
  // Title is checked before body, and either failure gives the same message.
  if (!text_field(options->as_object(), "title", spec.title) ||
      !text_field(options->as_object(), "body", spec.body))
    return reply.reject(invalid_args(call, "options", "title and body must be text"));
  // The callback runs after the reply below, so its result never reaches the page.
  app.backend().notify(std::move(spec), [](std::expected<NotificationResponse, std::string> r) {
    if (!r) std::fprintf(stderr, "failed to send notification: %s\n", r.error().c_str());
  });
  reply.resolve(nullptr);
}

}  // namespace host
