/*
 * Restarts the program: it chooses the executable, which may be the one a macOS-style bundle's
 * Info.plist names, spawns it with the saved arguments and this process's environment, and then
 * ends the current process. restart_target can be called alone; restart_process relies on it.
 */
#include "host/app/restart.h"

#include <plist/plist.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/base/fatal.h"

extern char** environ;

namespace host {

// Only when the executable's folder is named "MacOS" and Info.plist beside it opens. Example:
// /X.app/Contents/MacOS/old with CFBundleExecutable "new" gives /X.app/Contents/MacOS/new; an
// empty name, a name with "/" or a failed parse keeps `exe`.
std::filesystem::path restart_target(const std::filesystem::path& exe) {
  // <bundle>/Contents/MacOS/<exe>: the bundle's Info.plist may name a newer executable.
  const auto macos = exe.parent_path();
  const auto plist_path = macos.parent_path() / "Info.plist";
  std::ifstream in(plist_path, std::ios::binary);
  if (macos.filename() != "MacOS" || !in) return exe;
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  plist_t root = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
  std::filesystem::path target = exe;
  if (root && plist_get_node_type(root) == PLIST_DICT) {
    plist_t node = plist_dict_get_item(root, "CFBundleExecutable");
    if (node && plist_get_node_type(node) == PLIST_STRING) {
      char* name = nullptr;
      plist_get_string_val(node, &name);
      if (name && *name && std::string_view(name).find('/') == std::string_view::npos)
        target = macos / name;
      // Freed whether or not the name was used.
      std::free(name);
    }
  }
  if (root) plist_free(root);
  return target;
}

void restart_process(const std::filesystem::path& executable,
                     const std::vector<std::string>& arguments) {
  const std::filesystem::path target = restart_target(executable);
  // argv[0] is the chosen target, then the saved arguments, ending in the null entry that
  // posix_spawn requires.
  std::vector<std::string> args;
  args.push_back(target.string());
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // A failed spawn is only reported; the process ends either way.
  if (posix_spawn(&pid, target.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    std::cerr << "failed to restart application: could not start " << target << '\n';
  std::cout.flush();
  terminate_process(0);
}

}  // namespace host
