#pragma once
#include "host/app_core.h"

namespace host {
// Starts the bundle's executable again with the process's own arguments: the one that
// "Contents/Info.plist" names by CFBundleExecutable, or the running executable. Main thread, at
// the end of the run.
void restart_process(const AppCore& core);
std::filesystem::path restart_target(const std::filesystem::path& running_executable);
}  // namespace host
