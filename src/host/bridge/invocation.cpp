/*
 * Every copy of a Responder shares one state block, and an atomic flag in it lets only the first
 * answer through, whether it comes from settle or resolve_json. That answer goes either to a value
 * callback or, for responders made by to_text, as the serialized text the page receives.
 * Invocation splits "plugin:module|command" names, and the argument readers look a key up, check
 * its JSON type and build the rejection text through invalid_args.
 */
#include "host/bridge/invocation.h"

namespace host {

namespace {

// A call's answer as the page receives it.
std::string answer_text(const CallResult& result) {
  if (result) return "{\"ok\":" + json::serialize(*result) + "}";
  // The error text is serialized as a JSON string, so quotes and control characters inside it are
  // escaped.
  return "{\"error\":" + json::serialize(json::string(result.error())) + "}";
}

}  // namespace

Responder::Responder(std::function<void(CallResult)> send) : shared_(std::make_shared<Shared>()) {
  shared_->send = std::move(send);
}

// send stays empty; settle and resolve_json check send_text first and never reach it.
Responder Responder::to_text(std::function<void(std::string)> send) {
  Responder r;
  r.shared_ = std::make_shared<Shared>();
  r.shared_->send_text = std::move(send);
  return r;
}

void Responder::settle(CallResult result) const {
  // exchange reads and sets the flag in one step, so when two threads settle at once only one
  // sends. A default-constructed Responder has no shared state: it drops every answer and reports
  // itself settled.
  if (!shared_ || shared_->done.exchange(true)) return;
  if (shared_->send_text) return shared_->send_text(answer_text(result));
  shared_->send(std::move(result));
}

void Responder::resolve_json(std::string value_text) const {
  if (!shared_ || shared_->done.exchange(true)) return;
  // Built around the text, so a large answer is copied once.
  if (shared_->send_text) return shared_->send_text("{\"ok\":" + value_text + "}");
  // A value responder gets the text parsed back into a value.
  shared_->send(json::parse(value_text));
}

bool Responder::settled() const { return !shared_ || shared_->done.load(); }

// "plugin:sql|select" gives "sql"; with no bar the whole rest is taken, so "plugin:sql" gives
// "sql"; a name without the prefix gives empty.
std::string_view Invocation::plugin_module() const {
  std::string_view name = cmd;
  if (!name.starts_with("plugin:")) return {};
  name.remove_prefix(7);
  return name.substr(0, name.find('|'));
}

// The prefix is not checked: any name with a bar yields what follows it, so "plugin:sql|select"
// gives "select" and "get_db_url" gives empty.
std::string_view Invocation::plugin_command() const {
  std::string_view name = cmd;
  auto bar = name.find('|');
  return bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
}

std::string command_not_found(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not found";
}

namespace {

// Falls back to the full cmd for the program's own commands and for any name without a bar.
std::string_view command_name(const Invocation& call) {
  const std::string_view command = call.plugin_command();
  return command.empty() ? std::string_view(call.cmd) : command;
}

}  // namespace

std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_name(call)) +
         "`: " + std::string(reason);
}

// The given value is ignored; only the wanted type is named.
std::string expected_type(const json::value&, std::string_view expected) {
  return "expected " + std::string(expected);
}

// The pointer points into call.args and stays valid only while those arguments are unchanged. For
// key "db" missing in "plugin:sql|select" the error reads: invalid args `db` for command `select`:
// command select missing required key db.
std::expected<const json::value*, std::string> required_arg(const Invocation& call,
                                                            std::string_view key) {
  if (const json::value* v = call.args.if_contains(key)) return v;
  return std::unexpected(invalid_args(
      call, key,
      "command " + std::string(command_name(call)) + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key,
                                                   WrongTypeReason reason) {
  auto v = required_arg(call, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(invalid_args(call, key, reason(**v, "a string")));
  return std::string((*v)->get_string());
}

std::expected<double, std::string> number_arg(const Invocation& call, std::string_view key,
                                              WrongTypeReason reason) {
  auto v = required_arg(call, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return std::unexpected(invalid_args(call, key, reason(**v, "a number")));
  return (*v)->to_number<double>();
}

std::expected<bool, std::string> bool_arg(const Invocation& call, std::string_view key,
                                          WrongTypeReason reason) {
  auto v = required_arg(call, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_bool()) return std::unexpected(invalid_args(call, key, reason(**v, "a boolean")));
  return (*v)->get_bool();
}

}  // namespace host
