/*
 * Implements the one-shot Responder and the reading of an invocation's command name. Copies of a
 * Responder share one state, so whichever copy settles first sends the result and later settles do
 * nothing.
 */
#include "host/invocation.h"

namespace host {

Responder::Responder(std::function<void(CallResult)> send) : shared_(std::make_shared<Shared>()) {
  shared_->send = std::move(send);
}

void Responder::settle(CallResult result) const {
  // exchange lets exactly one settle win, even across threads. A Responder without shared state
  // never sends.
  if (!shared_ || shared_->done.exchange(true)) return;
  shared_->send(std::move(result));
}

bool Responder::settled() const { return !shared_ || shared_->done.load(); }

std::string_view Invocation::plugin_module() const {
  std::string_view name = cmd;
  if (!name.starts_with("plugin:")) return {};
  name.remove_prefix(7);
  return name.substr(0, name.find('|'));
}

std::string_view Invocation::plugin_command() const {
  std::string_view name = cmd;
  auto bar = name.find('|');
  return bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
}

std::string command_not_found(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not found";
}

}  // namespace host
