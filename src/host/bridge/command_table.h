#pragma once
// Commands kept as a table of {name, function}: the program's dispatcher and every plug-in
// (host/app/command_plugin.h) look a call's command up the same way.
#include <iterator>
#include <string_view>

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

}  // namespace host
