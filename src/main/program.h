#pragma once
// The program's start-up, shared by the real binary (GTK backend) and the e2e test host
// (headless backend).
#include <filesystem>
#include <memory>
#include <optional>

#include "host/app.h"
#include "manifest/app_manifest.h"

namespace zizo {

struct StartOptions {
  std::unique_ptr<host::Backend> backend;
  std::optional<std::filesystem::path> resource_dir;  // tests: default is the bundle's
  std::optional<std::filesystem::path> executable;    // tests: what a restart starts
};

// Steps 1 to 8 of start-up: the journal URL, the plug-ins, SoundState, the dispatcher, the setup
// hook, the manifest (on its own thread) and the application. Fatal stops exit with status 101.
std::unique_ptr<host::App> build_program(StartOptions options);

// The manifest-building thread: 8 MiB of stack and a fixed name; `main` waits for it.
inline constexpr size_t kManifestThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kManifestThreadName = "build-generated-app-context-main";

// Runs `build` on the manifest-building thread and waits for it. A thread that cannot be
// started, or that ends without a manifest, stops the program with status 101.
using ManifestBuilder = AppManifest (*)(AssetTable);
AppManifest build_manifest_on_thread(AssetTable assets, ManifestBuilder build = build_app_manifest);

}  // namespace zizo
