#pragma once
// The application manifest: identity, the window "main", security and plug-in settings, the
// embedded page and the access list. Built once at start on the manifest-building thread.
#include "host/app.h"
#include "manifest/asset_table.h"

namespace zizo {

struct AppManifest {
  host::AppContext context;
};

AppManifest build_app_manifest(AssetTable assets);

}  // namespace zizo
