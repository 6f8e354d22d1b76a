#pragma once
#include "host/app/app.h"

namespace zizo {

// The program's one command handler: every page call whose name does not start with "plugin:".
// Answers false for a name it does not know (the host then answers "Command {} not found").
// Main thread.
bool dispatch_command(host::AppHandle& app, host::Invocation& call, host::Responder reply);

// "invalid type: string \"x\", expected a boolean": how the program's commands word an argument
// of the wrong type (a host::WrongTypeReason).
std::string invalid_type(const host::json::value& given, std::string_view expected);

}  // namespace zizo
