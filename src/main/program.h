#pragma once
// The program's start-up, shared by the real binary (GTK backend) and the e2e test host
// (headless backend).
#include <filesystem>
#include <memory>
#include <optional>

#include "host/app/app.h"
#include "manifest/app_manifest.h"

namespace zizo {

struct StartOptions {
  std::unique_ptr<host::Backend> backend;
  std::optional<std::filesystem::path> resource_dir;  // tests: default is the bundle's
  std::optional<std::filesystem::path> executable;    // tests: what a restart starts
  // Tests: replaces build_app_manifest on the manifest-building thread.
  std::function<AppManifest(AssetTable)> manifest_builder;
};

// Steps 1 to 8 of start-up: the journal URL, the plug-ins, SoundState, the dispatcher, the setup
// hook, the manifest (on its own thread) and the application. Fatal stops exit with status 101.
std::unique_ptr<host::App> build_program(StartOptions options);

// The manifest-building thread: 8 MiB of stack and a fixed name; `main` waits for it.
inline constexpr size_t kManifestThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kManifestThreadName = "build-generated-app-context-main";

}  // namespace zizo
