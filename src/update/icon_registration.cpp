#include "update/icon_registration.h"

#include <exception>

#include "host/run/worker_pool.h"
#include "manifest/app_manifest.h"

namespace zizo {

std::expected<void, std::string> icon_refresh_task(const std::filesystem::path& bundle,
                                                   const IconRefreshTools& tools) {
  return host::updater::refresh_desktop_files(bundle, kProgramFileName, tools);
}

std::optional<std::filesystem::path> bundle_from_resource_dir(
    const std::filesystem::path& resources) {
  if (!resources.has_relative_path()) return std::nullopt;  // "/" has no parent
  const auto parent = resources.parent_path();
  if (parent.empty() || !parent.has_relative_path()) return std::nullopt;
  return parent.parent_path();
}

namespace {

// The bundle path from the resource directory as the path resolver gives it.
std::expected<std::filesystem::path, std::string> bundle_for(const std::filesystem::path& dir) {
  if (dir.empty()) return std::unexpected("unknown path");
  std::error_code ec;
  const auto resources = std::filesystem::weakly_canonical(dir, ec);
  if (ec) return std::unexpected(ec.message());
  auto bundle = bundle_from_resource_dir(resources);
  if (!bundle) return std::unexpected("could not resolve bundle path");
  return *bundle;
}

// The task's end as the command's answer; an exception is the task's abnormal end.
void run_refresh_task(const std::filesystem::path& bundle, const IconRefreshTools& tools,
                      const host::Responder& reply) {
  try {
    auto result = icon_refresh_task(bundle, tools);
    result ? reply.resolve(nullptr) : reply.reject(result.error());
  } catch (const std::exception& e) {
    reply.reject(std::string("icon refresh task panicked: ") + e.what());
  } catch (...) {
    reply.reject("icon refresh task panicked: unknown failure");
  }
}

}  // namespace

std::expected<void, std::string> refresh_icon_registration(host::AppHandle& app,
                                                           const IconRefreshTools& tools) {
  auto bundle = bundle_for(app.path().resource_dir());
  if (!bundle) return std::unexpected(bundle.error());
  return icon_refresh_task(*bundle, tools);
}

void start_refresh_icon_registration(host::AppHandle& app, host::Responder reply,
                                     IconRefreshTools tools) {
  // The worker resolves the path and hands the tools to the blocking pool; the task's end
  // answers the call, so no worker waits for the tools. The blocking task holds only the path,
  // the tools and the answer, never the application.
  app.workers().post([app, reply, tools = std::move(tools)]() mutable {
    try {
      auto bundle = bundle_for(app.path().resource_dir());
      if (!bundle) return reply.reject(bundle.error());
      app.blocking().post([bundle = std::move(*bundle), tools = std::move(tools), reply] {
        run_refresh_task(bundle, tools, reply);
      });
    } catch (const std::exception& e) {
      reply.reject(std::string("icon refresh task panicked: ") + e.what());
    }
  });
}

}  // namespace zizo
