#pragma once
// The whole program on the headless backend, with its own HOME and XDG directories, and small
// helpers to read answers and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/base/json.h"
#include "main/program.h"
#include "temp_home.h"
#include "test_app.h"

namespace testing_support {

inline std::optional<std::string> file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct ProgramOptions {
  std::optional<host::Monitor> monitor;
  std::optional<std::filesystem::path> resource_dir;
  std::optional<std::filesystem::path> executable;  // what a restart starts
};

// The program, started after `home` was made (its files must be in place before start-up).
inline std::unique_ptr<RunningApp> start_program(ProgramOptions options = {}) {
  return std::make_unique<RunningApp>([options](std::unique_ptr<host::HeadlessBackend> backend) {
    if (options.monitor) backend->set_monitors({*options.monitor});
    zizo::StartOptions start{.backend = std::move(backend)};
    start.resource_dir = options.resource_dir;
    start.executable = options.executable;
    return zizo::build_program(std::move(start));
  });
}

// A call from the main window's page, answered as JSON.
inline host::json::value call(RunningApp& app, const std::string& cmd,
                              const std::string& args = "{}", const std::string& label = "main") {
  return host::json::parse(app.call(label, app.request(cmd, args)));
}

inline std::string ok_text(const host::json::value& answer) {
  if (!answer.is_object() || !answer.as_object().contains("ok")) return "<not ok>";
  return host::json::serialize(answer.at("ok"));
}

inline std::string error_text(const host::json::value& answer) {
  if (!answer.is_object() || !answer.as_object().contains("error")) return "<no error>";
  return std::string(answer.at("error").as_string());
}

}  // namespace testing_support
