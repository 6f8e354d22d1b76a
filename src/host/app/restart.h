#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace host {
// Starts the bundle's executable again with `arguments`: the one that "Contents/Info.plist"
// names by CFBundleExecutable beside `executable`, or `executable` itself; then ends the
// process. Main thread, at the end of the run.
[[noreturn]] void restart_process(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments);
std::filesystem::path restart_target(const std::filesystem::path& running_executable);
}  // namespace host
