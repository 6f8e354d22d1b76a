#include "main/program.h"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "host/fatal.h"
#include "host/plugins/process/process_plugin.h"
#include "journal/db_url.h"
#include "manifest/app_manifest.h"
#include "preferences/sound_state.h"
#include "shell/dispatcher.h"
#include "shell/setup_hook.h"

namespace zizo {
namespace {

struct ManifestJob {
  std::optional<AssetTable> assets;
  std::optional<AppManifest> manifest;
};

void* build_manifest_thread(void* arg) {
  auto* job = static_cast<ManifestJob*>(arg);
  // Linux keeps 15 bytes of a thread's name.
  const std::string short_name = std::string(kManifestThreadName).substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  job->manifest = build_app_manifest(std::move(*job->assets));
  return nullptr;
}

AppManifest build_manifest_on_thread(AssetTable assets) {
  ManifestJob job;
  job.assets.emplace(std::move(assets));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kManifestThreadStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_manifest_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    host::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.manifest) host::fatal("failed to create the generated application context");
  return std::move(*job.manifest);
}

}  // namespace

std::unique_ptr<host::App> build_program(StartOptions options) {
  // 1. The journal URL, read once.
  const std::string db_url = resolve_db_url();
  (void)db_url;
  // 2. The application builder.
  host::AppBuilder builder;
  // 3. The plug-ins, in order: sql, global shortcut, notification, dialog, fs, process, login item.
  builder.plugin(host::make_process_plugin());
  // 4-6. SoundState, the dispatcher, the setup hook.
  builder.emplace<SoundState>(true);
  builder.invoke_handler(dispatch_command);
  builder.setup(setup_hook);
  if (options.resource_dir) builder.resource_dir(*options.resource_dir);
  if (options.executable) builder.executable(*options.executable);
  // 7. The manifest, on its own thread.
  AppManifest manifest = build_manifest_on_thread(AssetTable::embedded());
  // 8. The application.
  auto app = std::move(builder).build(std::move(manifest.context), std::move(options.backend));
  if (!app) host::fatal("error while building application: " + app.error());
  return std::move(*app);
}

}  // namespace zizo
