#pragma once
#include "host/app.h"

namespace zizo {

// The program's one command handler: every page call whose name does not start with "plugin:".
// Answers false for a name it does not know (the shell then answers "Command {} not found").
// Main thread.
bool dispatch_command(host::AppHandle& app, host::Invocation& call, host::Responder reply);

}  // namespace zizo
