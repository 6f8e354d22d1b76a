#pragma once
// The one way to add bridge operations: a plug-in whose commands are kept as a table.
//
//   class FsPlugin final : public CommandPlugin<FsPlugin> {
//     friend CommandPlugin;
//     void write_text_file(AppHandle&, Invocation&, Responder&);
//     static constexpr Command kCommands[] = {{"write_text_file", &FsPlugin::write_text_file}};
//   };
#include "host/app/app.h"
#include "host/bridge/command_table.h"

namespace host {

// A plug-in whose commands are the member functions in its table `Self::kCommands`. A command
// not in the table is unknown: handle() answers false and the host says "Command {} not found".
template <class Self>
class CommandPlugin : public Plugin {
 public:
  bool handle(AppHandle& app, Invocation& call, Responder reply) final {
    const Run* run = find_command(Self::kCommands, call.plugin_command());
    if (!run) return false;
    (static_cast<Self*>(this)->**run)(app, call, reply);
    return true;
  }

 protected:
  using Run = void (Self::*)(AppHandle&, Invocation&, Responder&);
  using Command = NamedCommand<Run>;
};

}  // namespace host
