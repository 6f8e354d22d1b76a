#pragma once
// One page call: {cmd, args} from a window, with the answer channel that settles exactly once.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/base/json.h"
#include "host/bridge/access.h"

namespace host {

class AppHandle;

using CallResult = std::expected<json::value, std::string>;

// Settles a call once; later settles are ignored. Copyable; safe from any thread (the answer is
// carried to the main thread by the host).
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(CallResult)> send);
  // A responder whose answers go out as the text the page receives: {"ok": value} or
  // {"error": "text"}.
  static Responder to_text(std::function<void(std::string)> send);

  void settle(CallResult result) const;
  void resolve(json::value value) const { settle(std::move(value)); }
  void reject(std::string error) const { settle(std::unexpected(std::move(error))); }
  // Resolves with a value already written as JSON text (the caller answers for it being valid):
  // a large answer goes to the page without being built as a value first.
  void resolve_json(std::string value_text) const;
  bool settled() const;

 private:
  struct Shared {
    std::function<void(CallResult)> send;
    std::function<void(std::string)> send_text;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Shared> shared_;
};

// A callback channel that the page made (download progress): numbered messages, in order.
// Safe from any thread.
class Channel {
 public:
  Channel() = default;
  Channel(std::function<void(json::value)> send) : send_(std::move(send)) {}
  void send(json::value message) const {
    if (send_) send_(std::move(message));
  }
  explicit operator bool() const { return static_cast<bool>(send_); }

 private:
  std::function<void(json::value)> send_;
};

struct Invocation {
  std::string cmd;    // full name: "get_db_url" or "plugin:sql|select"
  json::object args;  // the page's argument object
  CallOrigin from;
  CallScopes scopes;  // for plug-in calls: what the access test admitted
  std::function<Channel(const json::value&)>
      channel_for;  // turns a channel argument into a Channel

  // The plug-in module ("sql") and command ("select") of a "plugin:sql|select" name.
  std::string_view plugin_module() const;
  std::string_view plugin_command() const;
};

std::string command_not_found(std::string_view cmd);

// --- argument readers --------------------------------------------------------------------------
// Each gives the page's value under `key`, or the text of the error the call is rejected with.

// "invalid args `key` for command `name`: reason", where name is the plug-in command ("select")
// or, for the program's own commands, the whole name.
std::string invalid_args(const Invocation& call, std::string_view key, std::string_view reason);

// How a caller words a value of the wrong type (the reason after "...for command `name`: ");
// `expected` names the type wanted ("a string").
using WrongTypeReason = std::string (*)(const json::value& given, std::string_view expected);
// "expected a string": the plug-ins' wording.
std::string expected_type(const json::value& given, std::string_view expected);

// The value itself, or the missing-key error.
std::expected<const json::value*, std::string> required_arg(const Invocation& call,
                                                            std::string_view key);
std::expected<std::string, std::string> string_arg(const Invocation& call, std::string_view key,
                                                   WrongTypeReason reason = expected_type);
std::expected<double, std::string> number_arg(const Invocation& call, std::string_view key,
                                              WrongTypeReason reason = expected_type);
std::expected<bool, std::string> bool_arg(const Invocation& call, std::string_view key,
                                          WrongTypeReason reason = expected_type);

}  // namespace host

// In a command that answers through `Responder& reply`: binds `name` to the value of `expr`, a
// std::expected, or rejects the call with its error and returns.
#define ZIZO_TRY_OR_REJECT(name, expr) \
  auto name = (expr);                  \
  if (!name) return reply.reject(std::move(name).error())
