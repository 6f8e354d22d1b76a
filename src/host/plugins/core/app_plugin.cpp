/*
 * Answers the "app" plug-in's four commands with strings. Three of them read a getter of AppHandle
 * and one returns the host's compile-time version; CommandPlugin finds the handler by name in
 * kCommands.
 */
#include "host/plugins/core/app_plugin.h"

#include "host/app/command_plugin.h"

namespace host {
namespace {

class AppInfoPlugin final : public CommandPlugin<AppInfoPlugin> {
 public:
  std::string name() const override { return "app"; }

 private:
  friend CommandPlugin;

  // A single body serves every AppHandle getter that returns a const string reference. The getter
  // is a template argument, so each kCommands entry is its own instantiation.
  template <const std::string& (AppHandle::*field)() const>
  void text(AppHandle& app, Invocation&, Responder& reply) {
    reply.resolve(json::string((app.*field)()));
  }

  void toolkit_version(AppHandle&, Invocation&, Responder& reply) {
    reply.resolve(json::string(kHostVersion));
  }

  static constexpr Command kCommands[] = {
      {"version", &AppInfoPlugin::text<&AppHandle::version>},
      {"name", &AppInfoPlugin::text<&AppHandle::product_name>},
      {"identifier", &AppInfoPlugin::text<&AppHandle::identifier>},
      {"toolkit_version", &AppInfoPlugin::toolkit_version},
  };
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppInfoPlugin>(); }

}  // namespace host
