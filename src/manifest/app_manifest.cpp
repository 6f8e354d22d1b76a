#include "manifest/app_manifest.h"

namespace zizo {

AppManifest build_app_manifest(AssetTable assets) {
  AppManifest m;
  m.context.product_name = "Quelto Zizo Rerired";
  m.context.version = "0.7.4";
  m.context.identifier = "com.tamsel.app";
  host::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 350;
  main.height = 310;
  main.visible = false;
  main.decorations = false;
  main.transparent = true;
  main.resizable = false;
  m.context.windows.push_back(main);
  m.context.assets = std::make_shared<AssetTable>(std::move(assets));
  return m;
}

}  // namespace zizo
