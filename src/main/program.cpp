#include "main/program.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "host/base/fatal.h"
#include "host/plugins/autostart/autostart_plugin.h"
#include "host/plugins/dialog/dialog_plugin.h"
#include "host/plugins/fs/fs_plugin.h"
#include "host/plugins/global_shortcut/global_shortcut_plugin.h"
#include "host/plugins/notification/notification_plugin.h"
#include "host/plugins/process/process_plugin.h"
#include "host/plugins/sql/sql_plugin.h"
#include "host/run/spawn.h"
#include "journal/db_url.h"
#include "journal/migrations.h"
#include "manifest/app_manifest.h"
#include "shell/dispatcher.h"
#include "shell/setup_hook.h"
#include "sound/sound_state.h"

namespace zizo {
namespace {

// Every history refresh reads the whole journal on an SQL thread: SQLite's sorter and the
// answer's text take a few hundred KiB to a few MiB and free them again. By default glibc hands
// such blocks straight back to the kernel (a fresh mapping per block, a thread's arena trimmed on
// each free), and touching them again costs a page fault per 4 KiB: that doubled the read's time.
// Freed memory up to these sizes stays in the process for the next refresh.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

struct ManifestJob {
  std::optional<AssetTable> page_files;
  std::function<AppManifest(AssetTable)> build;
  std::optional<AppManifest> manifest;
};

void build_manifest_thread(ManifestJob* job) {
  // A failure here ends the thread without a manifest, after its own message.
  try {
    job->manifest = job->build(std::move(*job->page_files));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the application manifest could not be built\n");
  }
}

AppManifest build_manifest_on_thread(AssetTable page_files,
                                     std::function<AppManifest(AssetTable)> build) {
  ManifestJob job;
  job.page_files.emplace(std::move(page_files));
  job.build = build ? std::move(build) : std::function<AppManifest(AssetTable)>(build_app_manifest);
  auto thread = host::try_spawn(
      [&job] { build_manifest_thread(&job); },
      {.name = std::string(kManifestThreadName), .stack_size = kManifestThreadStack});
  if (!thread) host::fatal("unable to create thread with 8MiB stack: " + thread.error());
  thread->join();
  if (!job.manifest)
    host::fatal(
        "failed to create the generated application context: the manifest-building "
        "thread ended without a manifest");
  return std::move(*job.manifest);
}

}  // namespace

std::unique_ptr<host::App> build_program(StartOptions options) {
  keep_freed_memory();
  // 1. The journal URL, read once.
  const std::string db_url = resolve_db_url();
  // 2. The application builder.
  host::AppBuilder builder;
  // 3. The plug-ins, in order: sql, global shortcut, notification, dialog, fs, process, login item.
  // The SQL bridge first, with the journal's migrations waiting under exactly that URL text:
  // the page's first load of it creates and migrates the journal.
  auto sql = std::make_unique<host::sql::SqlPlugin>();
  sql->add_migrations(db_url, journal_migrations());
  builder.plugin(std::move(sql));
  builder.plugin(std::make_unique<host::GlobalShortcutPlugin>());
  builder.plugin(std::make_unique<host::NotificationPlugin>());
  builder.plugin(host::make_dialog_plugin());
  builder.plugin(host::make_fs_plugin());
  builder.plugin(host::make_process_plugin());
  // The login item starts the program without arguments.
  builder.plugin(std::make_unique<host::AutostartPlugin>(host::LaunchKind::kLaunchAgent,
                                                         std::vector<std::string>{}));
  // 4-6. SoundState, the dispatcher, the setup hook.
  builder.emplace<SoundState>(true);
  builder.invoke_handler(dispatch_command);
  builder.setup(setup_hook);
  if (options.resource_dir) builder.resource_dir(*options.resource_dir);
  if (options.executable) builder.executable(*options.executable);
  // 7. The manifest, on its own thread.
  AppManifest manifest =
      build_manifest_on_thread(AssetTable::embedded(), std::move(options.manifest_builder));
  // 8. The application.
  auto app = std::move(builder).build(manifest.context(), std::move(options.backend));
  if (!app) host::fatal("error while building application: " + app.error());
  return std::move(*app);
}

}  // namespace zizo
