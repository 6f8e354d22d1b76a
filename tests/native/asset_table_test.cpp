/*
 * Tests the embedded table of the built page and the page scheme server that answers from it. The
 * embedded table must hold exactly the built files, in a fixed order, with one CSP hash for its
 * script. A fixture then builds small tables of Brotli streams to check how request URLs map to
 * keys, fallbacks and content types. Separate tests cover path decoding and the answer when
 * nothing exists.
 */
#include "manifest/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/schemes/page_server.h"
#include "temp_dir.h"

namespace {

using testing_support::read_file;

// Compresses at quality 5 into a buffer sized by the encoder's worst-case bound; size goes in as
// the capacity and comes back as the bytes written, and resize trims to that.
std::vector<unsigned char> brotli(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(AssetTable, EmbeddedFilesAreTheBuiltPage) {
  const auto table = zizo::AssetTable::embedded();
  size_t count = 0;
  // Each regular file of the built folder must be found under its relative path, with a leading /,
  // holding identical bytes; the count check then rules out extra entries.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZIZO_DIST_DIR)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    const std::string key =
        "/" + std::filesystem::relative(entry.path(), ZIZO_DIST_DIR).generic_string();
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
  }
  EXPECT_EQ(table.files().size(), count);
  EXPECT_FALSE(table.get("/INDEX.HTML"));  // exact, case-sensitive keys
  EXPECT_FALSE(table.get("index.html"));
  EXPECT_FALSE(table.get("/missing.js"));
}

TEST(AssetTable, IteratesScriptThenDocumentThenStylesheet) {
  const auto table = zizo::AssetTable::embedded();
  std::vector<std::string> kinds;
  for (const auto& f : table.files()) kinds.push_back(std::filesystem::path(f.path).extension());
  EXPECT_EQ(kinds, (std::vector<std::string>{".js", ".html", ".css"}));
}

// 53 characters: 8 for the prefix 'sha256-, 44 for the base64 of the 32-byte digest, and 1 for the
// closing quote. The script is taken as the first file, which relies on the order checked above.
TEST(AssetTable, ScriptHashIsTheHashSourceOfTheScript) {
  const auto table = zizo::AssetTable::embedded();
  const auto hashes = table.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, zizo::ScriptHash::Kind::kScript);
  EXPECT_EQ(hashes[0].text.size(), 53u);
  const std::string script = *table.get(std::string(table.files()[0].path));
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(script.data(), script.size(), md, &len, EVP_sha256(), nullptr);
  // Zero-filled and larger than the 44 characters plus terminator that the encoder writes.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, md, 32);
  EXPECT_EQ(hashes[0].text, "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'");
}

// A small table of our own: a document, a script, a page under a folder, and a broken stream.
class Served : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><p>home</p>");
    add("/assets/app.js", "export {};");
    add("/assets/app.css", "p{}");
    add("/about.html", "<p>about</p>");
    add("/docs/index.html", "<p>docs</p>");
    add("/\xC3\xA9t\xC3\xA9.html", "<p>summer</p>");
    broken_ = {0x1b, 0xff, 0x00, 0x12, 0x34};  // not a valid Brotli stream
    files_.push_back({"/broken.js", broken_.data(), broken_.size()});
  }
  // Each path sits in its own heap string, so a reference to it stays put as paths_ grows; moving
  // an inner vector keeps its buffer, so stream pointers survive streams_ growing.
  void add(std::string path, const std::string& text) {
    paths_.push_back(std::make_unique<std::string>(std::move(path)));
    streams_.push_back(brotli(text));
    files_.push_back({*paths_.back(), streams_.back().data(), streams_.back().size()});
  }
  host::SchemeResponse serve(std::string_view url) {
    // The table only refers to the fixture's buffers, so it is built and used within this call.
    zizo::AssetTable table(files_, {});
    return host::serve_page_file(table, url, "zizo://localhost");
  }
  static std::string header(const host::SchemeResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "<none>";
  }

  std::vector<std::unique_ptr<std::string>> paths_;
  std::vector<std::vector<unsigned char>> streams_;
  std::vector<unsigned char> broken_;
  std::vector<zizo::EmbeddedFile> files_;
};

TEST_F(Served, RequestsFindTheirFiles) {
  struct Case {
    std::string url, body, type;
  };
  // A URL maps to a key once its query and fragment and one trailing / are dropped. The path is
  // tried as given, with .html added, or with /index.html added. Anything still unmatched answers
  // the document with 200.
  const Case cases[] = {
      {"zizo://localhost", "<!doctype html><p>home</p>", "text/html"},
      {"zizo://localhost/", "<!doctype html><p>home</p>", "text/html"},
      {"zizo://localhost/index.html", "<!doctype html><p>home</p>", "text/html"},
      {"zizo://localhost/assets/app.js?v=3#top", "export {};", "text/javascript"},
      {"zizo://localhost/assets/app.css", "p{}", "text/css"},
      {"zizo://localhost/assets/app.css/", "p{}", "text/css"},  // one trailing "/" removed
      {"zizo://localhost/about", "<p>about</p>", "text/html"},  // + ".html"
      {"zizo://localhost/docs", "<p>docs</p>", "text/html"},    // + "/index.html"
      {"zizo://localhost/docs/", "<p>docs</p>", "text/html"},
      {"zizo://localhost/%C3%A9t%C3%A9", "<p>summer</p>", "text/html"},         // percent-decoded
      {"zizo://localhost/nowhere", "<!doctype html><p>home</p>", "text/html"},  // the document
      // A missing script still answers the document, typed by the requested extension.
      {"zizo://localhost/assets/gone.js", "<!doctype html><p>home</p>", "text/javascript"},
      // A stream that does not decompress counts as missing.
      {"zizo://localhost/broken.js", "<!doctype html><p>home</p>", "text/javascript"},
  };
  for (const Case& c : cases) {
    const auto r = serve(c.url);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(r.body, c.body) << c.url;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.url;
    // Every answer allows the page's own origin and sets no CSP header.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "zizo://localhost") << c.url;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "<none>") << c.url;
  }
}

// After decoding, each byte run that is not valid UTF-8 becomes U+FFFD, and % escapes without two
// hex digits stay as written.
TEST(AssetServing, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(host::request_path("zizo://localhost/a%FFb%C3", "zizo://localhost"),
            "/a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(host::request_path("zizo://localhost/%E2%82", "zizo://localhost"), "/\xEF\xBF\xBD");
  EXPECT_EQ(host::request_path("zizo://localhost/%zz%4", "zizo://localhost"), "/%zz%4");
}

// With an empty table even the document fallback is missing, so the answer is 500, naming the path
// without its leading / or query.
TEST(AssetServing, NothingAtAllAnswers500WithThePath) {
  std::vector<zizo::EmbeddedFile> none;
  zizo::AssetTable empty(none, {});
  const auto r = host::serve_page_file(empty, "zizo://localhost/a/b?x=1", "zizo://localhost");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "asset not found: a/b");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
}

TEST(AssetServing, RequestTextNeverReachesTheFileSystem) {
  // Paths that would escape a directory are just keys that are not in the table.
  std::vector<zizo::EmbeddedFile> none;
  zizo::AssetTable empty(none, {});
  // A .. step, its encoded form and a double slash are all plain keys here; each gets the same 500
  // from the empty table.
  for (const char* url : {"zizo://localhost/../../etc/passwd", "zizo://localhost/%2e%2e/etc/hosts",
                          "zizo://localhost//etc/passwd"}) {
    const auto r = host::serve_page_file(empty, url, "zizo://localhost");
    EXPECT_EQ(r.status, 500) << url;
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << url;
  }
}

}  // namespace
