// The asset scheme of every web view, as the headless backend hands its requests to the host.
#include "host/schemes/asset_protocol.h"

#include <gtest/gtest.h>

#include "test_app.h"
#include "update_test_support.h"

namespace fs = std::filesystem;
using update_test::TempDir;
using update_test::write_file;

namespace {

// Percent-encodes every byte except letters, digits and -_.~, so "/" is encoded too; a space, byte
// 0x20, becomes %20 from kHex[2] and kHex[0].
std::string encoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Lays out a resource folder holding a sound, a dot file and three links. One link stays inside
// the scope, one reaches a secret file beside the bundle, and one reaches the temp root above.
TEST(AssetProtocol, ServesOnlyFilesInsideItsScope) {
  TempDir root;
  const fs::path resources = root.path() / "Z.app/Contents/Resources";
  write_file(resources / "sounds/click 0.wav", "RIFF....WAVE");
  write_file(resources / ".hidden", "h");
  write_file(root.path() / "secret.txt", "secret");
  fs::create_directory_symlink("sounds", resources / "inside");
  fs::create_symlink("../../../secret.txt", resources / "out");
  fs::create_directory_symlink(root.path(), resources / "up");
  testing_support::RunningApp app([&](std::unique_ptr<host::HeadlessBackend> backend) {
    host::AppBuilder builder;
    // Given as the executable's folder and "..", as the program finds it.
    builder.resource_dir(resources.parent_path() / "MacOS/../Resources");
    host::AppContext context;
    context.identifier = "com.tamsel.app";
    context.windows = {host::WindowConfig{}};
    // Allows files below the resource folder; even under this pattern the .hidden case below
    // expects 403.
    context.asset_scope.allow = {"$RESOURCE/**/*"};
    return std::move(*std::move(builder).build(std::move(context), std::move(backend)));
  });
  // The URLs use the canonical path, which has the MacOS/.. step resolved away.
  const std::string res = fs::canonical(resources).string();
  struct Case {
    std::string url;
    int status;
    std::string body;
  } cases[] = {
      {"asset://localhost" + res + "/sounds/click%200.wav", 200, "RIFF....WAVE"},
      // The whole path percent-encoded, its first "/" included.
      {"asset://localhost/" + encoded(res + "/sounds/click 0.wav"), 200, "RIFF....WAVE"},
      {"asset://localhost" + res + "/inside/click%200.wav", 200, "RIFF....WAVE"},
      {"asset://localhost" + res + "/../Resources/sounds/click%200.wav", 200, "RIFF....WAVE"},
      {"asset://localhost" + res + "/sounds/missing.wav", 404, ""},
      {"asset://localhost" + res + "/sounds", 404, ""},
      {"asset://localhost" + res + "/.hidden", 403, ""},
      {"asset://localhost" + res + "/out", 403, ""},
      {"asset://localhost" + res + "/up/secret.txt", 403, ""},
      {"asset://localhost" + res + "/up/missing.txt", 403, ""},
      {"asset://localhost" + res + "/sounds/../../../../secret.txt", 403, ""},
      {"asset://localhost/etc/passwd", 403, ""},
      {"asset://localhost/" + encoded(root.path().string() + "/secret.txt"), 403, ""},
      {"asset://localhost/relative.txt", 403, ""},
      {"asset://elsewhere/etc/passwd", 400, ""},
  };
  // Each request goes through the main window's scheme handler on the main thread. Links are
  // judged by where they resolve: inside/ lands in sounds and is served, while out and up land
  // outside and get 403, even for a missing file. A folder or a missing file inside the scope gets
  // 404, and another host gets 400.
  for (const Case& c : cases) {
    host::SchemeResponse r =
        app.on_main([&] { return app.backend().window("main")->request(c.url); });
    EXPECT_EQ(r.status, c.status) << c.url << ": " << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.url;
      EXPECT_EQ(r.headers.at(0),
                (std::pair<std::string, std::string>{"Content-Type", "audio/wav"}));
    } else {
      // No refusal may carry the secret file's contents.
      EXPECT_NE(r.body, "secret") << c.url;
    }
    if (c.status == 403) {
      EXPECT_TRUE(r.body.starts_with("asset protocol not configured to allow the path: "))
          << r.body;
    }
  }
  // The page scheme still serves its own files beside it.
  EXPECT_NE(app.on_main([&] {
    return app.backend().window("main")->request("zizo://localhost/index.html").status;
  }),
            403);
}

}  // namespace
