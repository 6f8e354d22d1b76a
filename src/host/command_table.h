#pragma once
// Commands kept as a table of {name, function}: the program's dispatcher and every plug-in look
// a call's command up the same way.
//
//   class FsPlugin final : public CommandPlugin<FsPlugin> {
//     friend CommandPlugin;
//     void write_text_file(AppHandle&, Invocation&, Responder&);
//     static constexpr Command kCommands[] = {{"write_text_file", &FsPlugin::write_text_file}};
//   };
#include <iterator>
#include <string_view>

#include "host/app.h"

namespace host {

template <class Run>
struct NamedCommand {
  std::string_view name;
  Run run;
};

// The function of the command named `name`, byte for byte (no case folding, trimming or
// prefixes); null when the table has none.
template <class Table>
constexpr auto find_command(const Table& table, std::string_view name)
    -> decltype(&std::begin(table)->run) {
  for (const auto& command : table)
    if (command.name == name) return &command.run;
  return nullptr;
}

// A plug-in whose commands are the member functions in its table `Self::kCommands`. A command
// not in the table is unknown: handle() answers false and the shell says "Command {} not found".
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
