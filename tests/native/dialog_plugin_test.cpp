/*
 * Drives the program's save dialog and text-file writing on the headless backend. The fixture
 * gives each test a fresh HOME and an export folder beside it. plugin:dialog|save answers with the
 * path queued on the backend, and plugin:fs|write_text_file then writes that chosen path and
 * refuses its neighbours. The save must come before the write that uses its path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/program.h"
#include "temp_dir.h"
#include "test_app.h"

using testing_support::RunningApp;
namespace fs = std::filesystem;

namespace {

using testing_support::read_file;

// The whole program on the headless backend, with its own HOME and an export folder outside it.
class SaveAndWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep each run's directory apart from the others.
    root_ = fs::temp_directory_path() /
            ("zizo-dialog-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    // The space in the folder name makes the page's percent-encoding of the path matter.
    fs::create_directories(root_ / "exports dir");
    old_home_ =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    // Both HOME and the config home point inside the test directory, so the program's own files
    // land there too.
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    app_ = std::make_unique<RunningApp>([](std::unique_ptr<host::HeadlessBackend> backend) {
      return zizo::build_program({.backend = std::move(backend)});
    });
  }
  void TearDown() override {
    // The app is stopped before the environment is restored and the directory removed, since it
    // may still use both.
    app_.reset();
    if (old_home_) setenv("HOME", old_home_->c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  std::string call(const std::string& cmd, const std::string& args) {
    return app_->call("main", app_->request(cmd, args));
  }

  fs::path root_;
  std::optional<std::string> old_home_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(SaveAndWrite, ChosenFileOutsideHomeBecomesWritable) {
  const fs::path chosen = root_ / "exports dir" / "mood-export-2025-03-05.csv";
  // The headless save dialog answers with this queued path; save_requests records the options it
  // was asked with.
  app_->backend().queue_save_answer(chosen.string());
  EXPECT_EQ(
      call(
          "plugin:dialog|save",
          R"({"options":{"defaultPath":"mood-export-2025-03-05.csv","filters":[{"name":"CSV","extensions":["csv"]}]}})"),
      "{\"ok\":\"" + chosen.string() + "\"}");
  auto requests = app_->backend().save_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].default_path, "mood-export-2025-03-05.csv");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "CSV");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"csv"});

  // The page sends the path percent-encoded and the text as a JSON string.
  const std::string encoded = (root_ / "exports%20dir" / "mood-export-2025-03-05.csv").string();
  EXPECT_EQ(call("plugin:fs|write_text_file",
                 R"({"path":")" + encoded +
                     R"(","data":"\ufeffDate,Zizo,Notes\n2025-03-05,4. Good,\"caf\u00e9\""})"),
            R"({"ok":null})");
  EXPECT_EQ(read_file(chosen),
            "\xEF\xBB\xBF"
            "Date,Zizo,Notes\n2025-03-05,4. Good,\"caf\xC3\xA9\"");

  // A neighbour of the chosen file is not writable.
  const fs::path other = root_ / "exports dir" / "other.csv";
  // Being chosen allows only that file: another file in the same folder is refused and never
  // created.
  EXPECT_EQ(call("plugin:fs|write_text_file", R"({"path":")" + other.string() + R"(","data":"x"})"),
            "{\"error\":\"forbidden path: " + other.string() + "\"}");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SaveAndWrite, CancelAnswersNullAndBadArgumentsAreRefused) {
  // A null answer stands for a cancelled dialog and comes back as ok null.
  app_->backend().queue_save_answer(std::nullopt);
  EXPECT_EQ(call("plugin:dialog|save", R"({"options":{"defaultPath":"a.csv"}})"), R"({"ok":null})");
  EXPECT_EQ(
      call("plugin:dialog|save", R"({"options":{"filters":[{"name":"CSV"}]}})"),
      R"({"error":"invalid args `options` for command `save`: filters must be a list of {name, extensions}"})");
  // %zz is not a valid escape, so the path is refused before any write.
  EXPECT_NE(call("plugin:fs|write_text_file", R"({"path":"/tmp/%zz","data":"x"})")
                .find("invalid percent-encoding"),
            std::string::npos);
  EXPECT_NE(call("plugin:fs|write_text_file", R"({"path":"/tmp/x.csv"})")
                .find("missing required key data"),
            std::string::npos);
}

}  // namespace
