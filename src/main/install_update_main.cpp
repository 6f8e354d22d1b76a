// "quelto-zizo-rerired-install-update": installs a signed update over the bundle it lies in, as
// root (see host/plugins/updater/install_helper.h). The key is the one the program checks.
#include "host/plugins/updater/install_helper.h"
#include "manifest/app_manifest.h"

int main(int argc, char** argv) {
  return host::updater::install_helper_main(
      argc, argv, {.file_name = zizo::kProgramFileName, .product_name = zizo::kProductName},
      ZIZO_UPDATE_PUBKEY);
}
