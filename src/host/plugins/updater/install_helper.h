#pragma once
// The root half of an update of a bundle installed for every account, run by the program's
// install helper "<program>-install-update" that lies in the bundle's "Contents/MacOS". The updater
// starts it as `pkexec <helper> install` with the release's signature (one line of base64) and
// then the package on its standard input. It trusts none of what the unprivileged side holds:
// it reads the input once into its own memory (no more than the largest package the updater
// takes), checks the signature against the key built into it, unpacks and checks the bundle
// itself in a folder of root's beside the bundle, makes every entry root's (0755/0644) and swaps
// it in, only as a newer release than the installed bundle. It installs over the bundle it lies
// in, never another, and refuses every other call.
#include <string_view>

namespace host::updater {

// The program the helper serves: its file name, which the helper's own is made from
// (install_helper_name) and the install's folder and launcher are named after
// (desktop_files.h), and the product name that the helper's usage text gives.
struct HelperProgram {
  std::string_view file_name;
  std::string_view product_name;
};

// The helper's main(): 0 once installed, 1 on a refusal or failure (its reason on standard
// error), 2 for any other call.
int install_helper_main(int argc, char** argv, const HelperProgram& program,
                        std::string_view pubkey);

}  // namespace host::updater
